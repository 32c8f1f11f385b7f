#pragma once
// A window's place for an in-process control: creates the control by ProgID, sites it
// through the containment interface (IContainedControl) and fills itself with the
// control's widget. The window moves the container (Move, in twips) as the system moves a
// control's extender; it calls the control late-bound through object() and takes its
// events by connecting sinks with advise(). The sinks are disconnected and the control
// released when the container goes.
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

#include "automation/ComPtr.h"
#include "automation/Guid.h"
#include "automation/IDispatch.h"
#include "com/IContainedControl.h"
#include "com/PropertyBag.h"

namespace zel::forms {

class ControlContainer : public QWidget {
public:
    // Creates the control and sites it in `parent` under the object name `name`, with the
    // stored form `storedForm` (null: the control's defaults). Throws ErrorRecord: 429 when
    // the class cannot be created, 430 when the object is not a control, 380 when the
    // stored form does not fit it.
    ControlContainer(const std::string& progId, QWidget* parent, const QString& name,
                     const PropertyBag* storedForm = nullptr);
    ~ControlContainer() override;

    const ComPtr<IDispatch>& object() const { return object_; }
    IContainedControl* control() const { return control_.get(); }
    QWidget* controlWidget() const { return widget_; }

    // Connects a sink (an IDispatch answering the event interface) to the control's
    // connection point for eventIid. Throws ErrorRecord 430 when the control has none.
    void advise(const Guid& eventIid, IUnknown* sink);

    // Left, top, width and height in twips, relative to the parent.
    void Move(double left, double top, double width, double height);

private:
    ComPtr<IDispatch> object_;
    ComPtr<IContainedControl> control_;
    QWidget* widget_ = nullptr;
    std::vector<std::pair<ComPtr<IUnknown>, std::uint32_t>> connections_;  // connection point, cookie
};

} // namespace zel::forms
