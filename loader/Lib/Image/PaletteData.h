#pragma once

// A palette data block: a memory block (MemBlock.h) holding a signed 16-bit colour count n,
// then n triples red, green, blue. Only ever handled through a pointer.
struct PaletteData;

// A new block for count colours (count clamped to 0 .. 32767), entries zeroed; null when
// memory is short.
PaletteData* PaletteAlloc(int count);
// The usable colour count: the stored count, but never below 0 and never more triples than
// the block holds (a damaged count cannot lead reads outside the block).
int PaletteCount(const PaletteData* palette);
// The stored count as it is (signed 16-bit).
int PaletteStoredCount(const PaletteData* palette);
// First byte of the triples.
unsigned char* PaletteEntries(PaletteData* palette);
const unsigned char* PaletteEntries(const PaletteData* palette);
// Same count and the same triples; what follows the last triple does not matter. Two nulls
// are equal.
bool PaletteEqual(const PaletteData* a, const PaletteData* b);
// A copy of the block (its whole memory block), or null for null. Raises the out-of-memory
// error when it cannot be made.
PaletteData* CopyPaletteData(const PaletteData* palette);
// Frees a palette block; returns null.
PaletteData* PaletteFree(PaletteData* palette);
