/*
 * Builds the fixed table of camera profiles and answers which codes a profile takes. The first
 * call to All fills the table, mostly through Model, which sets what differs between models and
 * leaves the rest at the header's defaults. Find searches that same table, so the pointers it
 * returns stay valid until static objects are destroyed at program exit.
 */
#include "CameraModelProfile.h"

#include <algorithm>
#include <cctype>

namespace korvath::sim {

namespace {

std::string Pad16(std::string text)
{
    // Cuts as well as pads: "YARV DSC V3" gains five blanks, while text over 16 characters would
    // lose its end, so the INQUIRY field keeps its width.
    text.resize(16, ' ');
    return text;
}

const std::vector<std::int32_t>& StandardQualities()
{
    static const std::vector<std::int32_t> codes = {1, 4, 5, 6, 7, 8, 9, 10, 2, 3, 15, 16, 13, 14, 20, 21,
                                                    33, 34, 35, 36, 37, 39, 38};
    return codes;
}

// Covers 1 to 21, 32 to 40 and 49, which makes 31 codes; the generic profile refuses those in the
// gaps, such as 22 or 41.
std::vector<std::int32_t> AllQualities()
{
    std::vector<std::int32_t> codes;
    for (std::int32_t c = 1; c <= 21; ++c)
        codes.push_back(c);
    for (std::int32_t c = 32; c <= 40; ++c)
        codes.push_back(c);
    codes.push_back(49);
    return codes;
}

CameraModelProfile Model(std::string name, std::string type, std::int32_t zoomMin, std::int32_t zoomMax,
                         std::int32_t fourthIso, std::vector<std::int32_t> qualities)
{
    CameraModelProfile p;
    p.name = std::move(name);
    p.cameraName = "Korvath " + type;
    p.vendorId = "KORVATH ";
    p.productId = Pad16(type + " DSC");
    p.zoomMin = zoomMin;
    p.zoomMax = zoomMax;
    p.qualityCodes = std::move(qualities);
    // A model with three fixed speeds only (fourthIso 0) takes no code 4.
    p.isoSpeeds = {100, 100, 200, 400};
    // The position in the list is the ISO code, so gorwin's 50 becomes code 4. For fennor, with 0,
    // the list ends at code 3: AcceptsIso(4) is false and IsoSpeed(4) falls back to 100.
    if (fourthIso > 0)
        p.isoSpeeds.push_back(fourthIso);
    return p;
}

}  // namespace

// A linear search, so the order of the codes in a profile has no effect here, and an empty list
// refuses every code.
bool CameraModelProfile::AcceptsQuality(std::int32_t code) const
{
    return std::find(qualityCodes.begin(), qualityCodes.end(), code) != qualityCodes.end();
}

bool CameraModelProfile::AcceptsMetering(std::int32_t code) const
{
    return std::find(meteringCodes.begin(), meteringCodes.end(), code) != meteringCodes.end();
}

bool CameraModelProfile::AcceptsWhiteBalance(std::int32_t code) const
{
    return std::find(whiteBalanceCodes.begin(), whiteBalanceCodes.end(), code) != whiteBalanceCodes.end();
}

const std::vector<CameraModelProfile>& CameraModelProfile::All()
{
    static const std::vector<CameraModelProfile> profiles = [] {
        std::vector<CameraModelProfile> list;
        // Not made by Model, so it keeps the header's default ISO list, in which code 4 is 800.
        CameraModelProfile generic;
        generic.name = "generic";
        generic.cameraName = "Korvath Generic V3.0";
        generic.vendorId = "KORVATH ";
        generic.productId = Pad16("YARV DSC V3");
        generic.zoomMin = 0;
        generic.zoomMax = 1000;
        generic.qualityCodes = AllQualities();
        list.push_back(generic);
        // The quality codes each model takes are those its camera module offers.
        const std::vector<std::int32_t> standard = StandardQualities();
        const std::vector<std::int32_t> small = {1, 4, 5, 6, 7, 8, 9, 10, 2, 3, 33, 34, 35, 36, 37};
        list.push_back(Model("gorwin", "GorwinUZ", 63, 630, 50, standard));
        list.push_back(Model("alvane", "AlvaneUZ", 63, 630, 800, standard));
        list.push_back(Model("ulvane", "UlvaneWZ", 63, 630, 80, standard));
        list.push_back(Model("fennor", "FennorUZ", 63, 630, 0, standard));
        list.push_back(Model("brisel", "BriselUZ", 59, 590, 0, {1, 4, 5, 6, 7, 8, 9, 10, 2, 3, 20, 21, 33, 34, 35, 36, 37}));
        list.push_back(Model("halvik", "HalvikZ", 71, 213, 0, {1, 4, 5, 6, 7, 8, 9, 10, 33, 34, 35, 36}));
        list.push_back(Model("norlen", "NorlenZ", 71, 213, 0, small));
        list.push_back(Model("lomarr", "LomarrZ", 65, 195, 0, small));
        list.push_back(Model("quarnel", "QuarnelZ", 65, 195, 0, standard));
        list.push_back(Model("rostane", "RostaneZ", 71, 213, 800, standard));
        list.push_back(Model("tamric", "TamricZ", 71, 213, 800, standard));
        list.push_back(Model("brannocrs", "BrannocRS", 70, 700, 800, {1, 4, 5, 6, 7, 8, 11, 12, 33, 34, 35, 38}));
        // Varnel's ISO, metering and white-balance codes are its own: eleven ISO codes (auto,
        // then 64 to 400, and 50 last), centre-weighted metering (2) and white balance 7 to 10.
        CameraModelProfile varnel = Model("varnel", "VarnelZ", 71, 356, 800,
                                          {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 17, 18, 19, 20, 33, 34,
                                           35, 36, 37, 38, 39, 41, 48, 49});
        // Replaces the whole list Model made, including the 800 passed above. Here code 1 means
        // 64, code 4 means 125 and code 10 means 50, so a code must be read through its own
        // profile.
        varnel.isoSpeeds = {100, 64, 80, 100, 125, 160, 200, 250, 320, 400, 50};
        varnel.meteringCodes = {2, 3, 5};
        varnel.whiteBalanceCodes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 255};
        list.push_back(varnel);
        return list;
    }();
    return profiles;
}

const CameraModelProfile* CameraModelProfile::Find(const std::string& name)
{
    // Only the requested name is lowered, so "Gorwin" finds "gorwin", but a profile whose own name
    // had a capital could never match. The cast to unsigned char is needed because std::tolower is
    // undefined for negative values other than EOF.
    auto lower = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string wanted = lower(name);
    for (const CameraModelProfile& p : All())
        if (p.name == wanted)
            return &p;
    return nullptr;
}

}  // namespace korvath::sim
