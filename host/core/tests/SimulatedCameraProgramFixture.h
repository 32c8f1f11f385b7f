#pragma once
// framewick with the real camera module (KorV331.CBase over the USB camera control) against
// the simulated camera daemon, started by each test with pictures of its own.
#include "CamSimControlClient.h"
#include "CamSimProcess.h"
#include "ProgramFixture.h"

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <memory>

class SimulatedCameraProgramTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    devices_ = (dir_ / "devices").string();
    std::filesystem::create_directories(devices_);
    ::setenv("KORVATH_DEVICES", devices_.c_str(), 1);
    useRegistry(true);
    configureFolderCamera(",TestOne,TestTwo");
    setValue(std::string(kMain) + "\\Models", "Korvath USB camera", "KorV331.CBase");
    supportedCameras("YARV DSC");
    configure("Default", {{"CameraType", "Korvath USB camera"}, {"LogFilePath", (dir_ / "errors.log").string()}});
  }
  // The user's list of supported camera ids (a camera whose id is not on it is refused);
  // "YARV DSC,GorwinUZ" lets a Gorwin model profile in beside the generic camera.
  void supportedCameras(const std::string& ids) {
    zel::RegKey list;
    ASSERT_EQ(list.Create(zel::HKEY_CURRENT_USER, "Software\\Korvath\\Yarv\\SupportedCamera"), 0);
    ASSERT_EQ(list.SetString("Type_S", ids), 0);
  }
  void TearDown() override {
    daemon_.reset();
    ::unsetenv("KORVATH_DEVICES");
    ProgramTest::TearDown();
  }
  // Starts the daemon (a camera of that model profile, the default one unless named) with
  // `pictures` pictures made from files of our own; their bytes.
  std::vector<std::string> startCamera(int pictures, const std::string& profile = {}) {
    std::vector<std::string> arguments{"--dir", devices_, "--pictures", "0"};
    if (!profile.empty()) arguments.insert(arguments.end(), {"--profile", profile});
    daemon_ = std::make_unique<camsimtest::CamSimProcess>(std::move(arguments));
    EXPECT_EQ(daemon_->FirstLine().rfind("ready", 0), 0u);
    camsimtest::CamSimControlClient control(devices_ + "/camsim.control");
    std::vector<std::string> bytes;
    for (int i = 0; i < pictures; ++i) {
      QImage image(64 + 16 * i, 48, QImage::Format_RGB32);
      image.fill(QColor(40 * i, 120, 200 - 30 * i));
      std::string file = (dir_ / ("source" + std::to_string(i) + ".jpg")).string();
      EXPECT_TRUE(image.save(QString::fromStdString(file), "JPG"));
      bytes.push_back(read(file));
      EXPECT_TRUE(control.Ask({{"cmd", "addPictures"}, {"file", QString::fromStdString(file)}}).value("ok").toBool());
    }
    QJsonObject status = control.Ask({{"cmd", "status"}});
    std::string id = status.value("cameras").toArray().at(0).toObject().value("cameraId").toString().toStdString();
    configure("Default", {{"CameraID", id}});
    return bytes;
  }
  std::string devices_;
  std::unique_ptr<camsimtest::CamSimProcess> daemon_;
};
