#pragma once

#include "Image/CMemoryFile.h"

// A grouping stream (type 5): open, create, remove, close and buffer-size requests go to up
// to four member streams, slot 0 first. Members are not owned. Every other operation is the
// memory stream's own, on a size-1 state that never gets a block.
class CUnifiedFile : public CMemoryFile {
public:
    static constexpr int kSlots = 4;

    CUnifiedFile();
    CUnifiedFile(CComFile* a, CComFile* b, CComFile* c, CComFile* d);

    // Slots 0 to 3; another index raises CImageException ImageParamErr.
    void SetMember(CComFile* stream, int index);
    // The stream in a slot; null for an empty slot or an index outside 0 to 3.
    CComFile* GetMember(int index) const;

    void OpenOrCreate(int mode) override;
    void Open(int mode) override;
    void Create() override;
    void Remove() override;
    void Close() override;
    void SetBufferSize(int n) override;
    int GetType() override;
    std::string GetName() override;

private:
    template <typename F>
    void ForEach(F f);

    CComFile* m_pMembers[kSlots] = {};
};
