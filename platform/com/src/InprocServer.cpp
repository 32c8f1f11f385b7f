/*
 * Answers class object requests from a table of classes, and uses the same table, with an optional
 * type library, to register and unregister the server.
 */
#include "com/InprocServer.h"

#include "com/ComRegistration.h"
#include "com/ComResult.h"

namespace zel {

HRESULT InprocServer::getClassObject(const Guid& clsid, const Guid& iid, void** out) const
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    for (const CoClassEntry& c : classes_)
        if (c.clsid == clsid && c.getClassObject)
            return c.getClassObject(iid, out);
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT InprocServer::registerServer(const std::string& serverPath) const
{
    if (serverPath.empty() || serverPath[0] != '/')
        return SELFREG_E_CLASS;
    HRESULT hr = S_OK;
    if (typeLibrary_)
        hr = ComRegistration::registerTypeLibrary(*typeLibrary_, serverPath);
    for (const CoClassEntry& c : classes_) {
        if (failed(hr))
            break;
        hr = ComRegistration::registerClass(c, serverPath, typeLibrary_);
    }
    // Undoes a partial registration. The result of the cleanup is dropped, so the caller sees the
    // error that stopped the registration.
    if (failed(hr))
        unregisterServer();
    return hr;
}

HRESULT InprocServer::unregisterServer() const
{
    HRESULT result = S_OK;
    // Goes on after a failure so that the remaining entries are still removed; the last failure is
    // the one reported.
    for (const CoClassEntry& c : classes_) {
        HRESULT hr = ComRegistration::unregisterClass(c);
        if (failed(hr))
            result = hr;
    }
    if (typeLibrary_) {
        HRESULT hr = ComRegistration::unregisterTypeLibrary(*typeLibrary_);
        if (failed(hr))
            result = hr;
    }
    return result;
}

}  // namespace zel
