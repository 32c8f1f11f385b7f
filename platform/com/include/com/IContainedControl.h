#pragma once
// The containment interface: what an in-process control answers so that a window can site
// it. A window creates the control by ProgID, asks it for IContainedControl, puts the
// control's widget where the control goes and moves that widget as its container (left,
// top, width, height); from then on it calls the control late-bound through IDispatch and
// takes its events through IConnectionPointContainer, as for any other component.
//
//   ComPtr<IDispatch> pic = CreateObjectAs<IDispatch>("ZELGLIMVIEWLib.ZELGlimview");
//   auto site = pic.as<IContainedControl>();         // E_NOINTERFACE: not a control
//   site->LoadFromPropertyBag(storedForm);           // or InitNew() for a fresh one
//   QWidget* w = site->ControlWidget(window);        // parented to the window
//
// Members:
//   ControlWidget(parent)   the control's widget, made on the first call with `parent` as its
//                           parent (later calls give the same widget and re-parent it when
//                           another parent is named). The control owns the widget: it deletes
//                           it when the object goes, unless the parent deleted it first.
//   AmbientUserMode         True (the default) while a person uses the window; False while a
//                           form is being designed: a control then raises no events.
//   IsDirty / SetDirty      the modified flag: set by every change of a stored property,
//                           cleared by a save that asks for it (clearDirty) and by a load.
//   InitNew                 the stored properties at their defaults.
//   SaveToStream / LoadFromStream
//                           the stored properties as bytes (the control's own versioned
//                           layout); a load of bytes the control cannot read fails with
//                           E_FAIL and leaves the control as it was.
//   SaveToPropertyBag / LoadFromPropertyBag
//                           the stored properties as named values (names as the control's
//                           members); a missing name keeps its default, a value of the wrong
//                           kind fails with DISP_E_TYPEMISMATCH and leaves the control as it was.
//   CreatePropertyPage(parent)
//                           a new widget that edits the stored properties (owned by the
//                           caller), or null when the control has none.
// Every member runs on the thread that made the control (the UI thread).

#include <cstdint>
#include <span>
#include <vector>

#include "automation/Guid.h"
#include "automation/HResult.h"
#include "automation/IUnknown.h"
#include "com/PropertyBag.h"

class QWidget;

namespace zel {

class IContainedControl : public IUnknown {
public:
    static constexpr Guid iid = Guid::parse("{BD843FFD-6CAA-4D7A-9AAE-F05C586A2515}");
    using Base = IUnknown;

    virtual QWidget* ControlWidget(QWidget* parent) = 0;

    virtual bool AmbientUserMode() const = 0;
    virtual void SetAmbientUserMode(bool userMode) = 0;

    virtual bool IsDirty() const = 0;
    virtual void SetDirty(bool dirty) = 0;

    virtual HRESULT InitNew() = 0;
    virtual HRESULT SaveToStream(std::vector<std::uint8_t>& out, bool clearDirty) = 0;
    virtual HRESULT LoadFromStream(std::span<const std::uint8_t> bytes) = 0;
    virtual HRESULT SaveToPropertyBag(PropertyBag& bag, bool clearDirty) = 0;
    virtual HRESULT LoadFromPropertyBag(const PropertyBag& bag) = 0;

    virtual QWidget* CreatePropertyPage(QWidget* parent) = 0;

protected:
    ~IContainedControl() = default;
};

}  // namespace zel
