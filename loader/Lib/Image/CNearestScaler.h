#pragma once

#include "Image/CScaler.h"

// Nearest neighbour: positions truncated, samples copied unchanged.
class CNearestScaler : public CScaler {
public:
    ~CNearestScaler() override;
    void Resample(CImageBuffer* src, CImageBuffer* dst) override;
};
