#pragma once
// The component face of the picture box: the creatable class ZELGlimview of the type library
// ZELGLIMVIEWLib. Its members are reached late-bound through _ZELGlimview; its events
// ZoomChanged and KeyPress go to the sinks connected to __ZELGlimview; a window sites it
// through IContainedControl.
//
//   FitToWindow (1), CenterInWindow (2)   Boolean properties (see ZELGlimviewWindow)
//   PictureFile (3)       writing a path loads and shows that picture at once, so the caller
//                         may delete the file right after; "" empties the view. A file that
//                         holds no readable picture empties the view, keeps the path and
//                         raises 481 "Invalid picture"; a file that cannot be opened does the
//                         same with 53 "File not found". Reading gives the path last written.
//   ZoomPercent (5)       the zoom in percent (100 = actual size) that applies when not
//                         fitting; while fitting, reading gives the fitted scale. 1 .. 3200,
//                         else 380 "Invalid property value".
//   ClearPicture (15, and 10 as Clear)    empties the view (the path stays)
//   BackColor (-501)      the colour around the picture, 0x00BBGGRR
// Stored properties: FitToWindow, CenterInWindow, ZoomPercent and BackColor.

#include <QPointer>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ZELGLIMVIEWLib.h"
#include "automation/DispatchTable.h"
#include "com/ComObject.h"
#include "com/ConnectionPoint.h"
#include "com/IConnectionPointContainer.h"
#include "com/IContainedControl.h"

class ZELGlimviewWindow;

class ZELGlimview : public zel::ComObject<ZELGlimview, ZELGLIMVIEWLib::_ZELGlimview, zel::IConnectionPointContainer,
                                          zel::IContainedControl> {
 public:
  ZELGlimview();
  ~ZELGlimview() override;

  static const zel::DispatchTable& Table();

  // --- IDispatch ---
  zel::HRESULT GetIDsOfNames(std::string_view name, zel::DispId* id) override;
  zel::HRESULT Invoke(zel::DispId id, zel::DispatchKind kind, std::span<zel::Variant> args, zel::Variant* result,
                      zel::ErrorRecord* error, std::uint32_t* argError) override;
  const zel::DispatchTable* GetTypeInfo() const override { return &Table(); }
  // --- IConnectionPointContainer ---
  zel::HRESULT FindConnectionPoint(const zel::Guid& eventIid, zel::IConnectionPoint** point) override;
  // --- IContainedControl ---
  QWidget* ControlWidget(QWidget* parent) override;
  bool AmbientUserMode() const override { return userMode_; }
  void SetAmbientUserMode(bool userMode) override;
  bool IsDirty() const override { return dirty_; }
  void SetDirty(bool dirty) override { dirty_ = dirty; }
  zel::HRESULT InitNew() override;
  zel::HRESULT SaveToStream(std::vector<std::uint8_t>& out, bool clearDirty) override;
  zel::HRESULT LoadFromStream(std::span<const std::uint8_t> bytes) override;
  zel::HRESULT SaveToPropertyBag(zel::PropertyBag& bag, bool clearDirty) override;
  zel::HRESULT LoadFromPropertyBag(const zel::PropertyBag& bag) override;
  QWidget* CreatePropertyPage(QWidget* parent) override;

  // --- members ---
  bool get_FitToWindow();
  void put_FitToWindow(bool on);
  bool get_CenterInWindow();
  void put_CenterInWindow(bool on);
  std::string get_PictureFile();
  void put_PictureFile(std::string path);
  int get_ZoomPercent();
  void put_ZoomPercent(int percent);
  void ClearPicture();
  int get_BackColor();
  void put_BackColor(int color);

 private:
  struct Stored {
    bool fit = false;
    bool center = false;
    int zoom = 100;
    int backColor = 0x808080;
  };
  ZELGlimviewWindow& window();
  void apply(const Stored& s);
  Stored stored();
  void Fire_ZoomChanged();
  void Fire_KeyPress(short& keyAscii);

  zel::ConnectionPoint events_;
  QPointer<ZELGlimviewWindow> window_;
  std::string path_;
  bool userMode_ = true;
  bool dirty_ = false;
};
