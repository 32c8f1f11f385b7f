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
#include <QRadioButton>

#include <filesystem>

#include "FormsRuntime.h"
#include "TagBinder.h"
#include "settings/Settings.h"

namespace {

class TagBinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tagbinderXXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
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

// The configuration binding rule: one table of control kinds, values loaded and stored.
TEST_F(TagBinderTest, TheBindingRuleGoesByTheControlsKind) {
  list->clear();
  for (auto [text, data] : {std::pair{"Auto", 0}, {"COM2", 2}, {"USB", 160}}) list->addItem(text, data);
  list->setCurrentIndex(-1);
  QRadioButton* rb[3];
  for (int i = 0; i < 3; ++i) {
    rb[i] = new QRadioButton(&window);
    rb[i]->setObjectName("rbAlgorythm");
    rb[i]->setProperty("index", i);
    zel::forms::setTag(rb[i], "Algorithm");
  }
  int clicks = 0;
  QObject::connect(check, &QCheckBox::stateChanged, [&] { ++clicks; });
  {
    auto s = load();
    // Nothing stored: every key is created with its default; a check box loaded as 0 runs
    // no click code; the list's entry with item data 0 is chosen.
    zel::forms::TagBinder::loadByRule(&window, s.get());
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(s->get_Item(zel::Variant("On"))->get_Value().valueType(), zel::VT_I4);
    EXPECT_EQ(s->get_Item(zel::Variant("Mode"))->get_Value().valueType(), zel::VT_I2);
    EXPECT_EQ(s->get_Item(zel::Variant("Algorithm"))->get_Value().toString(), "");
    EXPECT_EQ(list->currentText(), "Auto");
    EXPECT_FALSE(rb[0]->isChecked() || rb[1]->isChecked() || rb[2]->isChecked());
  }
  struct Case {
    zel::Variant on, mode, algorithm;
    Qt::CheckState state;
    QString entry;  // the list's entry after loading (it was "COM2" before)
    int set;        // the option button set, -1 none
  };
  const Case cases[] = {
      {zel::Variant(1), zel::Variant(160), zel::Variant(2), Qt::Checked, "USB", 2},
      {zel::Variant(2), zel::Variant(7), zel::Variant("1"), Qt::PartiallyChecked, "COM2", 1},  // 7: no entry
      {zel::Variant(0), zel::Variant(0), zel::Variant(9), Qt::Unchecked, "Auto", -1},
  };
  for (const Case& c : cases) {
    auto s = load();
    s->get_Item(zel::Variant("On"), c.on)->put_Value(c.on);
    s->get_Item(zel::Variant("Mode"), c.mode)->put_Value(c.mode);
    s->get_Item(zel::Variant("Algorithm"), c.algorithm)->put_Value(c.algorithm);
    check->setCheckState(Qt::Unchecked);
    list->setCurrentIndex(1);
    for (auto* r : rb) r->setAutoExclusive(false), r->setChecked(false), r->setAutoExclusive(true);
    clicks = 0;
    zel::forms::TagBinder::loadByRule(&window, s.get());
    EXPECT_EQ(check->checkState(), c.state);
    EXPECT_EQ(clicks, c.state == Qt::Unchecked ? 0 : 1);
    EXPECT_EQ(list->currentText(), c.entry);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rb[i]->isChecked(), i == c.set) << i;

    zel::forms::TagBinder::storeByRule(&window, s.get());
    EXPECT_EQ(s->get_Item(zel::Variant("On"))->get_Value().toI4(), c.state == Qt::Unchecked ? 0 : c.state == Qt::Checked ? 1 : 2);
    EXPECT_EQ(s->get_Item(zel::Variant("Mode"))->get_Value().toI4(), list->currentData().toInt());
    // No button set: the key keeps what it held.
    EXPECT_EQ(s->get_Item(zel::Variant("Algorithm"))->get_Value().toString(),
              c.set < 0 ? c.algorithm.toString() : std::to_string(c.set));
  }
  // A list without a selection stores nothing; a bad check state is reported and the
  // other controls are still loaded.
  auto s = load();
  s->get_Item(zel::Variant("On"), zel::Variant(5))->put_Value(zel::Variant(5));
  s->get_Item(zel::Variant("Name"), zel::Variant("kept"))->put_Value(zel::Variant("kept"));
  std::vector<zel::ErrorRecord> errors;
  zel::forms::TagBinder::loadByRule(&window, s.get(), [&](const zel::ErrorRecord& e) { errors.push_back(e); });
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].number(), 380);
  EXPECT_EQ(errors[0].description(), "Invalid property value");
  EXPECT_EQ(text->text(), "kept");
  list->setCurrentIndex(-1);
  s->get_Item(zel::Variant("Mode"))->put_Value(zel::Variant(42));
  zel::forms::TagBinder::storeByRule(&window, s.get());
  EXPECT_EQ(s->get_Item(zel::Variant("Mode"))->get_Value().toI4(), 42);
  // Without an error handler the first failure ends the work: the list after the check box
  // is not loaded.
  s->get_Item(zel::Variant("Mode"))->put_Value(zel::Variant(160));
  s->get_Item(zel::Variant("On"))->put_Value(zel::Variant(5));
  list->setCurrentIndex(0);
  EXPECT_THROW(zel::forms::TagBinder::loadByRule(&window, s.get()), zel::ErrorRecord);
  EXPECT_EQ(list->currentText(), "Auto");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
