/*
 * Hosts one COM control inside a Qt widget, from creation to release. The constructor takes two
 * interfaces of the same object, initialises its state, then asks for its widget and lets that
 * fill the container. advise() records each event connection with its cookie, and the destructor
 * works through those records before it drops the object.
 */
#include "ControlContainer.h"

#include <QVBoxLayout>

#include <cmath>

#include "FormsRuntime.h"
#include "automation/ErrorRecord.h"
#include "com/ComRuntime.h"
#include "com/IConnectionPoint.h"
#include "com/IConnectionPointContainer.h"

namespace zel::forms {

ControlContainer::ControlContainer(const std::string& progId, QWidget* parent, const QString& name,
                                   const PropertyBag* storedForm)
    : QWidget(parent)
{
    setObjectName(name);
    setProperty("zelType", "ControlContainer");
    object_ = ComRuntime::CreateObjectAs<IDispatch>(progId);
    control_ = object_.as<IContainedControl>();
    if (!control_)
        throw ErrorRecord(430, "ControlContainer", "Class does not support Automation or does not support expected interface");
    // Exactly one of the two initialisers runs, before the widget is requested.
    const HRESULT hr = storedForm ? control_->LoadFromPropertyBag(*storedForm) : control_->InitNew();
    if (failed(hr))
        throw ErrorRecord(380, "ControlContainer", "Invalid property value");
    widget_ = control_->ControlWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(widget_);
    // Focus given to the container goes on to the control's widget.
    setFocusProxy(widget_);
}

ControlContainer::~ControlContainer()
{
    for (auto& [point, cookie] : connections_)
        if (auto cp = point.as<IConnectionPoint>())
            cp->Unadvise(cookie);
    connections_.clear();
    // The control deletes its widget when it goes; take it out of the layout first.
    if (widget_ && layout())
        layout()->removeWidget(widget_);
    // Both references go while the QWidget base still stands, because that base deletes the
    // children it still has.
    control_.reset();
    object_.reset();
}

void ControlContainer::advise(const Guid& eventIid, IUnknown* sink)
{
    auto container = object_.as<IConnectionPointContainer>();
    IConnectionPoint* point = nullptr;
    if (!container || failed(container->FindConnectionPoint(eventIid, &point)) || !point)
        throw ErrorRecord(430, "ControlContainer", "Object does not source the requested events");
    // The returned pointer already carries a reference, which adopt takes over.
    ComPtr<IConnectionPoint> cp = ComPtr<IConnectionPoint>::adopt(point);
    std::uint32_t cookie = 0;
    if (failed(cp->Advise(sink, &cookie)))
        throw ErrorRecord(430, "ControlContainer", "Object does not source the requested events");
    // Recorded only after Advise succeeds, so the destructor passes back only cookies that were
    // issued.
    connections_.emplace_back(ComPtr<IUnknown>(static_cast<IUnknown*>(cp.get())), cookie);
}

void ControlContainer::Move(double left, double top, double width, double height)
{
    const double tx = twipsPerPixelX(this), ty = twipsPerPixelY(this);
    // At 15 twips per pixel a width of 1000 gives 66.67, rounded to 67; a negative size becomes 0,
    // while a negative position stays.
    setGeometry(static_cast<int>(std::lround(left / tx)), static_cast<int>(std::lround(top / ty)),
                std::max(0, static_cast<int>(std::lround(width / tx))),
                std::max(0, static_cast<int>(std::lround(height / ty))));
}

} // namespace zel::forms
