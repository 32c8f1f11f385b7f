// Which form of the codec's inner loops runs: the plain scalar loops, loops written for the
// compiler to vectorise for the baseline instruction set, or the same loops compiled for AVX2
// (chosen only when the processor has it). All forms give the same bytes; the plain form is
// the reference the others are tested against.
#pragma once

enum JKernelLevel : int { JKernelPlain = 0, JKernelVector = 1, JKernelAvx2 = 2 };

// The best level this processor runs.
int JKernel_Best();
// The level in use; the best one unless set.
int JKernel_Level();
// Uses `level`, lowered to the best one this processor runs; returns the level now in use.
int JKernel_SetLevel(int level);
