// Opponent strength: each opponent's PerfFactor moves towards a value that depends on how far it is
// ahead of or behind the player, within bounds set by the race's opponent strength, and the field's
// default strength follows how strong the opponents have actually driven.
#pragma once

// Once per simulation step from the race state update.
void UpdateAiRubberBand();
