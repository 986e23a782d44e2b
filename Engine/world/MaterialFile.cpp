/*
 * Fills an existing array of materials from a text file and turns material entries back into such
 * text. ReadMaterialFile adds no records: a '#' line picks the record whose id is already in the
 * array, and the keyword lines below it overwrite single fields. A field without a keyword keeps
 * what it had, so the caller sets ids and defaults with InitModelMaterial first. Colour lists are
 * resolved to one value while reading, which is why the colour set has to be settled before the
 * first material section.
 */
#include "world/MaterialFile.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/Log.h"
#include "core/NumberConvert.h"
#include "core/FileLayer.h"
#include "core/Random.h"

namespace {

// A null source counts as an empty string. Longer text is cut to capacity - 1 characters, and the
// field ends in a NUL either way.
void CopyBounded(char* dst, size_t capacity, const char* src) {
    if (!src) src = "";
    std::snprintf(dst, capacity, "%s", src);
}

// Reads up to count further tokens of the current line as integers; the rest keep their value.
template <typename T>
void ReadInts(TextReader& r, T* out, int count) {
    // The count is tested before NextToken, so no token beyond the wanted ones is taken. The cast
    // narrows without a check: 300 read into a uint8_t field becomes 44.
    for (int i = 0; i < count && TextReader::NextToken(&r); ++i) out[i] = static_cast<T>(TextReader::TokenIntOrHex(&r));
}

// A colour list: values up to and including position set; the last one read counts.
void ReadColourList(TextReader& r, int32_t set, int32_t& out) {
    // With set 2 and a list of two values the loop stops after the second, which then stands for
    // set 2. A keyword without values leaves the field as it was.
    for (int32_t i = 0; i <= set && TextReader::NextToken(&r); ++i) out = TextReader::TokenIntOrHex(&r);
}

// A texture name must fit its field whole: a cut name would name a different file.
void ReadName(TextReader& r, char* field, const char* path) {
    if (!TextReader::NextToken(&r)) return;
    // The NUL needs one of the 32 characters, so 31 is the longest name accepted.
    if (std::strlen(r.token) >= static_cast<size_t>(kMaterialNameSize)) {
        LogWarning("world", "%s: texture name \"%.40s...\" is too long, slot left empty", path, r.token);
        field[0] = 0;
        return;
    }
    CopyBounded(field, kMaterialNameSize, r.token);
}

ModelMaterial* FindMaterial(ModelMaterial* materials, int32_t count, int32_t id) {
    // With duplicate ids the first record gets the values and the later ones stay as they are.
    for (int32_t i = 0; i < count; ++i)
        if (materials[i].id == id) return &materials[i];
    return nullptr;
}

// Zero turns the reflection off through fresnel[2], the factor of the reflection terms in the
// shader constants. Another value sets the reflection colour to white and, with the percent flag,
// becomes the strength: 128 gives 128 * 100 / 255 = 50. The flag comes from the MatClass line, so
// that line has to stand above Reflect, and a later Reflect2 or Fresnel line overrides the result.
void ApplyReflect(ModelMaterial& m, int32_t v) {
    if (v == 0) {
        m.fresnel[2] = 0;
        return;
    }
    m.reflect2 = 0xFFFFFF;
    if (m.flagBits & kMatFlagReflectPercent) {
        m.fresnel[0] = 0;
        m.fresnel[2] = static_cast<int16_t>((v & 0xFF) * 100 / 255);
    }
}

}  // namespace

void InitModelMaterial(ModelMaterial& m, int32_t id, const char* folder) {
    // Clears the texture pointers as well without releasing anything, so a record that still holds
    // textures must not be passed in.
    std::memset(&m, 0, sizeof m);
    m.id = id;
    m.fresnel[0] = 97;
    m.fresnel[1] = 50;
    m.fresnel[2] = 80;
    m.specularValues[0] = 79;
    m.specularValues[1] = 10;
    m.specularValues[2] = 50;
    CopyBounded(m.textureFolder, sizeof m.textureFolder, folder);
}

// Sets 7 to 14 pass unchanged and rely on the short-list fallback of ReadColourList; 15 jumps back
// to 6.
int32_t ClampColourSet(int32_t wanted) {
    if (wanted < 0) return 0;
    if (wanted >= kColourSetFallbackFrom) return kMaxColourSet;
    return wanted;
}

bool ReadMaterialFile(const char* path, ModelMaterial* materials, int32_t count, const MaterialReadOptions& options,
                      int32_t* colourSetUsed) {
    int32_t set = options.colourSet;
    // Written before the file is opened, so the caller has a usable set even when the function
    // returns false.
    if (colourSetUsed) *colourSetUsed = set;
    TextReader r;
    if (!TextReader::Open(&r, path)) return false;
    ModelMaterial* m = nullptr;
    while (TextReader::NextLine(&r)) {
        if (!TextReader::NextToken(&r)) continue;
        if (r.token[0] == '#') {
            // The word attached to '#' is ignored; the next token is the id. A missing or unknown
            // id gives null, and the lines up to the next '#' are then skipped instead of landing
            // in the previous material.
            m = TextReader::NextToken(&r) ? FindMaterial(materials, count, TextReader::TokenIntOrHex(&r)) : nullptr;
            continue;
        }
        const char* key = r.token;
        if (!m) {
            if (options.randomColourSet && strcasecmp(key, "ColSetInf") == 0) {
                // The names on the line are just counted. One name or none leaves nothing to
                // choose, so set 0 is taken and the random seed is not advanced.
                int32_t n = 0;
                while (TextReader::NextToken(&r)) ++n;
                if (n > 1) {
                    gRandomSeed = AdvanceRandomSeed(gRandomSeed);
                    // Dropping the low 8 bits and masking leaves a value from 0 to 0xFFFFFF, so
                    // the remainder cannot be negative. With three sets, a shifted value of 5
                    // picks set 2.
                    set = ((gRandomSeed >> 8) & 0xFFFFFF) % n;
                } else {
                    set = 0;
                }
                if (colourSetUsed) *colourSetUsed = set;
            }
            continue;
        }
        if (strcasecmp(key, "MatClass") == 0) {
            // Starts from the present values, so a line with fewer than four numbers changes the
            // leading fields and keeps the rest.
            uint8_t v[4] = {m->materialClass, m->shaderByte, m->blendClass, m->flagBits};
            ReadInts(r, v, 4);
            m->materialClass = v[0];
            m->shaderByte = v[1];
            m->blendClass = v[2];
            m->flagBits = v[3];
        } else if (strcasecmp(key, "Diffuse") == 0) {
            ReadColourList(r, set, m->diffuse);
        } else if (strcasecmp(key, "Ambient") == 0) {
            ReadColourList(r, set, m->ambient);
        } else if (strcasecmp(key, "Specular") == 0) {
            ReadColourList(r, set, m->specular);
        } else if (strcasecmp(key, "Reflect2") == 0) {
            ReadColourList(r, set, m->reflect2);
        } else if (strcasecmp(key, "Specular2") == 0) {
            ReadColourList(r, set, m->specular2);
        } else if (strcasecmp(key, "XDiffuse") == 0) {
            ReadColourList(r, set, m->xDiffuse);
        } else if (strcasecmp(key, "XSpecular") == 0) {
            ReadColourList(r, set, m->xSpecular);
        } else if (strcasecmp(key, "Transparency") == 0) {
            if (TextReader::NextToken(&r)) {
                m->transparency = TextReader::TokenFloat(&r);
                // Alpha follows the transparency in percent, 0.5 giving 50. An Alpha line further
                // down replaces it.
                m->alpha = static_cast<int16_t>(ToInt32Saturated(m->transparency * 100.0f));
            }
        } else if (strcasecmp(key, "Tex1Name") == 0) {
            ReadName(r, m->textureNames[0], path);
        } else if (strcasecmp(key, "Tex2Name") == 0) {
            ReadName(r, m->textureNames[1], path);
        } else if (strcasecmp(key, "Tex3Name") == 0) {
            ReadName(r, m->textureNames[2], path);
        } else if (strcasecmp(key, "TexFlags") == 0) {
            ReadInts(r, m->texFlags, 4);
        } else if (strcasecmp(key, "TexOffset") == 0) {
            if (TextReader::NextToken(&r)) m->texOffsetU = TextReader::TokenFloat(&r);
            if (TextReader::NextToken(&r)) m->texOffsetV = TextReader::TokenFloat(&r);
        } else if (strcasecmp(key, "TexScale") == 0) {
            if (TextReader::NextToken(&r)) m->texScaleU = TextReader::TokenFloat(&r);
            if (TextReader::NextToken(&r)) m->texScaleV = TextReader::TokenFloat(&r);
        } else if (strcasecmp(key, "TexAngle") == 0) {
            if (TextReader::NextToken(&r)) m->texAngle = TextReader::TokenFloat(&r);
        } else if (strcasecmp(key, "SpecProps") == 0) {
            ReadInts(r, m->specularValues, 3);
        } else if (strcasecmp(key, "Alpha") == 0) {
            ReadInts(r, &m->alpha, 1);
        } else if (strcasecmp(key, "Fresnel") == 0) {
            ReadInts(r, m->fresnel, 3);
        } else if (strcasecmp(key, "FallOff") == 0) {
            ReadInts(r, m->falloff, 2);
        } else if (strcasecmp(key, "Reflect") == 0) {
            if (TextReader::NextToken(&r)) ApplyReflect(*m, TextReader::TokenIntOrHex(&r));
        }
    }
    TextReader::Close(&r);
    return true;
}

namespace {

void Line(std::string& out, const char* format, ...) MIRVALO_PRINTF(2, 3);
void Line(std::string& out, const char* format, ...) {
    // Text beyond 255 characters is cut. The line end is appended separately, so even a cut line
    // stays a line of its own.
    char buf[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    out += buf;
    out += "\r\n";
}

// Plain decimals: the reader takes sign, digits and one point, no exponent.
std::string FloatText(float v) {
    // The largest float needs 39 digits, a sign, the point and 6 decimals, which with the NUL
    // makes exactly 48. Values below half a millionth are written as zero.
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(v));
    return buf;
}

}  // namespace

// Writes the keywords that ReadMaterialFile understands, in an order that reads back correctly.
// The texture folder, the glass flags and the engine flags have no line and are lost.
std::string WriteMaterialFile(const std::vector<MaterialFileEntry>& entries, int32_t colourSets) {
    std::string out;
    Line(out, "; material file");
    if (colourSets > 0) {
        std::string sets = "ColSetInf";
        // Three sets give "ColSetInf set0 set1 set2". The reader counts the names and ignores
        // their text.
        for (int32_t i = 0; i < colourSets; ++i) sets += " set" + std::to_string(i);
        Line(out, "%s", sets.c_str());
    }
    for (const MaterialFileEntry& e : entries) {
        const ModelMaterial& m = e.material;
        Line(out, "#Material %d", m.id);
        Line(out, "MatClass %u %u %u %u", m.materialClass, m.shaderByte, m.blendClass, m.flagBits);
        if (e.diffuseSets.empty()) {
            Line(out, "Diffuse 0x%06X", static_cast<unsigned>(m.diffuse));
        } else {
            std::string list = "Diffuse";
            for (int32_t c : e.diffuseSets) {
                char buf[16];
                std::snprintf(buf, sizeof buf, " 0x%06X", static_cast<unsigned>(c));
                list += buf;
            }
            Line(out, "%s", list.c_str());
        }
        Line(out, "Ambient 0x%06X", static_cast<unsigned>(m.ambient));
        Line(out, "Specular 0x%06X", static_cast<unsigned>(m.specular));
        Line(out, "Specular2 0x%06X", static_cast<unsigned>(m.specular2));
        Line(out, "Reflect2 0x%06X", static_cast<unsigned>(m.reflect2));
        Line(out, "XDiffuse 0x%06X", static_cast<unsigned>(m.xDiffuse));
        Line(out, "XSpecular 0x%06X", static_cast<unsigned>(m.xSpecular));
        Line(out, "SpecProps %d %d %d", m.specularValues[0], m.specularValues[1], m.specularValues[2]);
        Line(out, "Fresnel %d %d %d", m.fresnel[0], m.fresnel[1], m.fresnel[2]);
        Line(out, "FallOff %d %d", m.falloff[0], m.falloff[1]);
        // Has to come before Alpha, because reading it overwrites alpha. With transparency 0.5 and
        // alpha 30 the reader first gets 50, then the 30 that was stored.
        if (m.transparency != 0.0f) Line(out, "Transparency %s", FloatText(m.transparency).c_str());
        Line(out, "Alpha %d", m.alpha);
        const char* keys[3] = {"Tex1Name", "Tex2Name", "Tex3Name"};
        for (int i = 0; i < 3; ++i)
            if (m.textureNames[i][0]) Line(out, "%s \"%s\"", keys[i], m.textureNames[i]);
        Line(out, "TexFlags %u %u %u %u", m.texFlags[0], m.texFlags[1], m.texFlags[2], m.texFlags[3]);
        Line(out, "TexOffset %s %s", FloatText(m.texOffsetU).c_str(), FloatText(m.texOffsetV).c_str());
        Line(out, "TexScale %s %s", FloatText(m.texScaleU).c_str(), FloatText(m.texScaleV).c_str());
        Line(out, "TexAngle %s", FloatText(m.texAngle).c_str());
    }
    return out;
}
