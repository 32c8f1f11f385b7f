// The tag binder on a window with a text box, a check box, a drop-down list, a control with
// a numeric tag and one without a tag, against a settings collection of a private store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>

#include "FormsRuntime.h"
#include "TagBinder.h"
#include "settings/Settings.h"

namespace {

class TagBinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tagbinderXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("ZEL_REGISTRY", (dir_ + "/registry.db").c_str(), 1);
    text = new QLineEdit(&window);
    text->setObjectName("txtName");
    zel::forms::setTag(text, "Name");
    check = new QCheckBox(&window);
    check->setObjectName("chkOn");
    zel::forms::setTag(check, "On");
    list = new QComboBox(&window);
    list->setObjectName("cmbMode");
    list->addItems({"Fast", "Slow"});
    zel::forms::setTag(list, "Mode");
    numbered = new QLineEdit(&window);
    numbered->setObjectName("txtNumbered");
    zel::forms::setTag(numbered, "27");
    untagged = new QLineEdit(&window);
    untagged->setObjectName("txtFree");
  }
  void TearDown() override {
    unsetenv("ZEL_REGISTRY");
    std::filesystem::remove_all(dir_);
  }
  zel::ComPtr<zel::_Settings> load() {
    zel::ComPtr<zel::_Settings> s(zel::Settings::create());
    s->Load("HKEY_CURRENT_USER", "Software\\Vellmar\\TagBinderTest");
    return s;
  }

  std::string dir_;
  QDialog window;
  QLineEdit* text;
  QCheckBox* check;
  QComboBox* list;
  QLineEdit* numbered;
  QLineEdit* untagged;
};

TEST_F(TagBinderTest, OnlyControlsTaggedWithANameAreBound) {
  std::vector<std::string> names;
  for (QObject* c : zel::forms::TagBinder::boundControls(&window)) names.push_back(c->objectName().toStdString());
  EXPECT_EQ(names, (std::vector<std::string>{"txtName", "chkOn", "cmbMode"}));
}

TEST_F(TagBinderTest, MissingSettingsLeaveTheControlsEmpty) {
  text->setText("x");
  check->setChecked(true);
  list->setCurrentIndex(1);
  auto settings = load();
  zel::forms::TagBinder::load(&window, settings.get());
  EXPECT_EQ(settings->get_Count(), 0);  // looking did not add them
  EXPECT_EQ(text->text(), "");
  EXPECT_FALSE(check->isChecked());
  EXPECT_EQ(list->currentIndex(), -1);
}

TEST_F(TagBinderTest, SavedValuesComeBackAtTheNextLoad) {
  numbered->setText("not saved");
  text->setText(" a, b ");
  check->setChecked(true);
  list->setCurrentIndex(1);
  std::vector<zel::ErrorRecord> errors;
  zel::forms::TagBinder::save(&window, load().get(), [&](const zel::ErrorRecord& e) { errors.push_back(e); });
  EXPECT_TRUE(errors.empty());

  auto stored = load();
  EXPECT_EQ(stored->get_Count(), 3);
  EXPECT_EQ(stored->get_Item(zel::Variant("Name"))->get_Value().toString(), " a, b ");
  EXPECT_EQ(stored->get_Item(zel::Variant("On"))->get_Value().toI4(), 1);
  EXPECT_EQ(stored->get_Item(zel::Variant("Mode"))->get_Value().toString(), "Slow");

  text->clear();
  check->setChecked(false);
  list->setCurrentIndex(0);
  zel::forms::TagBinder::load(&window, stored.get());
  EXPECT_EQ(text->text(), " a, b ");
  EXPECT_TRUE(check->isChecked());
  EXPECT_EQ(list->currentText(), "Slow");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
