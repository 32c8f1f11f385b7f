// A test server with one camera model of this module whose construction fails, as a model
// does when its generic camera cannot be made: the module's own error 2101, raised through
// the module's error object (its text from this library's copy of the module's table). The
// model is Gorwin's record under a class and ProgID of its own, "KorV33Test.BrokenModel";
// registering adds no entry to the host's model table (the tests make their own).
#include "CModel.h"
#include "Gorwin.h"
#include "KorV33Errors.h"
#include "ModelServer.h"
#include "com/InprocServer.h"

namespace {

struct BrokenModule : KorV33::UsbModelModule {
    static zel::ComPtr<FWKCam2::FWK_Camera3> NewBase(const KorV33::ModelData&)
    {
        KorV33::g_oErr().Raise(2101, "CBase.Class_Initialize!");
    }
};

using BrokenModel = CameraModels::CModelFrame<BrokenModule>;

zel::HRESULT BrokenModelClassObject(const zel::Guid& iid, void** out)
{
    try {
        return CameraModels::ModelClassFactory<BrokenModel>::create(KorV33::Gorwin)->QueryInterface(iid, out);
    } catch (...) {
        if (out != nullptr)
            *out = nullptr;
        return zel::E_OUTOFMEMORY;
    }
}

const zel::CoClassEntry classes[] = {
    {zel::Guid::parse("{6E0B7C1A-52D4-4F83-9A2E-3C5D7B9F1E21}"), "BrokenModel", "KorV33Test.BrokenModel", "",
     &BrokenModelClassObject},
};

const zel::InprocServer& server()
{
    static const zel::InprocServer s(classes);
    return s;
}

}  // namespace

ZEL_INPROC_SERVER(server(), nullptr)
