/*
 * Fans stream requests out to the slots through one private template, ForEach, which skips null
 * slots, so a group with no members accepts each of these requests and does nothing.
 */
#include "Image/CUnifiedFile.h"

#include "Image/CImageException.h"

CUnifiedFile::CUnifiedFile() { SetSize(1); }

CUnifiedFile::CUnifiedFile(CComFile* a, CComFile* b, CComFile* c, CComFile* d) : CUnifiedFile()
{
    m_pMembers[0] = a;
    m_pMembers[1] = b;
    m_pMembers[2] = c;
    m_pMembers[3] = d;
}

void CUnifiedFile::SetMember(CComFile* stream, int index)
{
    // A null stream is accepted and empties the slot.
    if (index < 0 || index >= kSlots)
        ThrowImageException(ImageParamErr);
    m_pMembers[index] = stream;
}

CComFile* CUnifiedFile::GetMember(int index) const
{
    return (index < 0 || index >= kSlots) ? nullptr : m_pMembers[index];
}

template <typename F>
void CUnifiedFile::ForEach(F f)
{
    // An exception from one member ends the walk: if slot 2 fails, slots 0 and 1 have already
    // handled the request and slot 3 does not see it.
    for (CComFile* member : m_pMembers)
        if (member)
            f(*member);
}

void CUnifiedFile::OpenOrCreate(int mode) { ForEach([&](CComFile& m) { m.OpenOrCreate(mode); }); }
void CUnifiedFile::Open(int mode) { ForEach([&](CComFile& m) { m.Open(mode); }); }
void CUnifiedFile::Create() { ForEach([](CComFile& m) { m.Create(); }); }
void CUnifiedFile::Remove() { ForEach([](CComFile& m) { m.Remove(); }); }
void CUnifiedFile::Close() { ForEach([](CComFile& m) { m.Close(); }); }
void CUnifiedFile::SetBufferSize(int n) { ForEach([&](CComFile& m) { m.SetBufferSize(n); }); }
int CUnifiedFile::GetType() { return typeUnified; }
std::string CUnifiedFile::GetName() { return "CUnifiedFile"; }
