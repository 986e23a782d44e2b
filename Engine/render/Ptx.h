// The PTX texture file: a 16-byte header and the mip levels exactly as a locked texture holds them
// (largest first, each behind an 8-byte level header). The reader (LoadPtx, ReadPtxSize in
// Texture.h) and the writer used by the demo content share this layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/gfx/Gfx.h"

constexpr int32_t kPtxHeaderSize = 16;
constexpr int32_t kPtxLevelHeaderSize = 8;
constexpr uint8_t kPtxFlagCompressed = 0x01;

struct PtxHeader {
    uint8_t flags;         // bit 0: block-compressed
    uint32_t bitsPerPixel; // 16, 24 or 32 (24-bit field)
    uint32_t width;
    uint32_t height;
    uint8_t levelCount;
    uint32_t callerValue;  // 24-bit value handed back to the loader's caller
};

// Reads the header fields from 16 bytes.
PtxHeader ParsePtxHeader(const uint8_t bytes[kPtxHeaderSize]);
void WritePtxHeader(const PtxHeader& header, uint8_t out[kPtxHeaderSize]);
// Texture format of a header (unknown when flags and bits name none).
Gfx::Format PtxFormat(uint8_t flags, uint32_t bitsPerPixel);

// Bytes of one level of a texture of this format in the locked layout (pitch x rows).
uint32_t PtxLevelBytes(Gfx::Format format, uint32_t width, uint32_t height);

// A whole file: the header and each level's bytes (already in the locked layout).
std::string BuildPtxFile(const PtxHeader& header, const std::vector<std::vector<uint8_t>>& levels);

// A 32-bit (A8R8G8B8) file from a top-row-first image of 0xAARRGGBB pixels, with levels mip levels
// made by 2x2 averaging (0 = the full chain).
std::string BuildPtxFromArgb(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels, int levels,
                             uint32_t callerValue = 0);
