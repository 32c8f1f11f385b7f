// Fuzz target: the panel texts of both camera kinds from any 76 bytes of tag record (a shorter
// input is padded), and the clean-up of device texts, must never read past the record nor let
// a forbidden character through.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "camera/CTagPictureInfo.h"
#include "camera/KnownCameras.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dravik;
    std::vector<std::uint8_t> tag(data, data + std::min<size_t>(size, 76));
    const int wb = size > 76 ? data[76] : 0;
    const int iso = size > 77 ? data[77] : 0;
    CYarvPictureInfo usb(tag, 1, 2, 3, wb, iso, 7);
    CTresselPictureInfo serial(tag, 1, 2, 3, wb == 1 ? 225 : wb, iso, 7);
    for (CPictureInfo* info : {static_cast<CPictureInfo*>(&usb), static_cast<CPictureInfo*>(&serial)}) {
        std::string all = info->GetOrientation() + info->GetExposureTime() + info->GetAperture() + info->GetDate() +
                          info->GetExposureBias() + info->GetMeteringMode() + info->GetLightSource() +
                          info->GetWhiteBalanceSetting() + info->GetWhiteBalance() + info->GetFlash() +
                          info->GetIsoSpeed() + info->GetFocalLength() + info->GetDimensions("%dx%d") +
                          info->GetSize("%d bytes");
        if (info->GetDate().size() > 20) std::abort();
        (void)all;
    }

    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string clean = CleanDeviceText(text);
    if (clean.size() > 64) std::abort();
    for (unsigned char c : clean)
        if (c < 0x20 || c == 0x7f || std::strchr("=[];,", c) != nullptr) std::abort();
    if (ProductShortName(text).size() > 16) std::abort();
    return 0;
}
