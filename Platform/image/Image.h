// Image files for screenshots and frame capture: encoders for the formats the game writes and a
// decoder for tests and tools. Pixels are 32-bit B, G, R, A bytes (the device's A8R8G8B8 layout).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

// Uncompressed 32-bit true-colour TGA, bottom row first (origin bottom-left), rows taken top-first
// from pixels with the given pitch in bytes.
std::string EncodeTga32(uint32_t width, uint32_t height, const uint8_t* pixels, uint32_t pitch);
// 24-bit BMP of the same picture; empty on failure.
std::string EncodeBmp(uint32_t width, uint32_t height, const uint8_t* pixels, uint32_t pitch);
// PNG of the same picture (alpha kept); empty on failure.
std::string EncodePng(uint32_t width, uint32_t height, const uint8_t* pixels, uint32_t pitch);

// Any format stb reads; out holds width*height B, G, R, A bytes, top row first. False on failure.
bool DecodeImage(const std::string& bytes, uint32_t& width, uint32_t& height, std::vector<uint8_t>& out);

}  // namespace Platform
