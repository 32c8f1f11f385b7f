#pragma once

// Host byte order and byte swaps of 16-bit and 32-bit words.

// 1 when the host stores the least significant byte of a word first, else 0.
int IsLittleEndianHost();
// The same answer under its other name; it swaps nothing.
int SwapByteOrder();
// Writes nBytes / 2 words from src to dst with their two bytes exchanged; a trailing odd
// byte is not touched. Source and destination may overlap in any way.
void SwapByteOrder16(const void* src, void* dst, int nBytes);
// Writes nBytes / 4 words from src to dst with their four bytes reversed; any overlap.
void SwapByteOrder32(const void* src, void* dst, int nBytes);
