/*
 * Shows the devices present as rows and adds the selected row's id to a registry list.
 * ShowModeless runs Form_Load once per loading, which fetches the texts and fills the rows through
 * RefreshLV; closing clears the loaded mark so that this happens again. Button clicks arrive in
 * cmdAction_Click, which picks the action by index. Errors thrown as ErrorRecord by the inner
 * methods travel up to Form_Load or cmdAction_Click, which add their own name and display them.
 */
#include "frmMain.h"

#include "CUserErr.h"
#include "FinderRows.h"
#include "FormsRuntime.h"
#include "automation/ErrorRecord.h"
#include "automation/SafeArray.h"
#include "registry/RegKey.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

namespace findkor {

namespace {

// Adding 0.5 before the cut rounds to the nearest pixel for the non-negative sizes used here: at
// 15 twips per pixel, 3500 gives 233.33, then 233.83, then 233.
int px(double twips, bool horizontal)
{
    return static_cast<int>(twips / (horizontal ? zel::forms::twipsPerPixelX() : zel::forms::twipsPerPixelY()) + 0.5);
}

QRect twipsRect(double left, double top, double width, double height)
{
    return QRect(px(left, true), px(top, false), px(width, true), px(height, false));
}

}  // namespace

// The window has no parent, so its creator must see to its destruction; the list and buttons are
// its children and go with it. The numeric title and captions stand only until Form_Load has the
// texts loaded.
frmMain::frmMain(zel::CUserErr& err, std::function<std::vector<std::string>()> keys)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_err(err), m_keys(std::move(keys))
{
    setObjectName("frmMain");
    setProperty("borderStyle", 1);
    setWindowTitle("101");
    setFixedSize(px(6975, true), px(3570, false));

    m_lv = new QTreeWidget(this);
    m_lv->setObjectName("lv");
    m_lv->setRootIsDecorated(false);
    m_lv->setColumnCount(2);
    m_lv->setHeaderLabels({"106", "105"});
    // Column headers are localised from their tags.
    const std::vector<zel::forms::Element> headers = zel::forms::elements(m_lv);
    for (std::size_t i = 0; i < headers.size() && i < 2; ++i)
        zel::forms::setElementTag(headers[i], i == 0 ? "106" : "105");
    m_lv->setGeometry(twipsRect(0, 120, 5415, 3375));
    m_lv->setColumnWidth(0, px(1440, true));
    m_lv->setColumnWidth(1, px(3500, true));

    const char* captions[] = {"102", "103", "104"};
    const double tops[] = {240, 720, 1320};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(captions[i], this);
        button->setObjectName("cmdAction");
        button->setProperty("index", i);
        button->setGeometry(twipsRect(5520, tops[i], 1335, 375));
        // i is captured by value, so each button keeps its own index after the loop ends.
        connect(button, &QPushButton::clicked, this, [this, i] { cmdAction_Click(i); });
        m_buttons[i] = button;
    }
}

void frmMain::ShowModeless()
{
    if (!m_loaded) {
        // Set before loading, so a load that fails and shows its error is not repeated at the next
        // showing; the window still appears, with whatever rows it got.
        m_loaded = true;
        Form_Load();
    }
    show();
    activateWindow();
}

void frmMain::Form_Load()
{
    try {
        m_err.LoadResStringsForm(this);
        zel::ErrorRecord::passOn("frmMain.RefreshLV", [&] { RefreshLV(); });
    } catch (zel::ErrorRecord& e) {
        e.addCaller("frmMain.Form_Load");
        m_err.DisplayError(e, 0);
    }
}

void frmMain::RefreshLV()
{
    m_lv->clear();
    // Calling an empty std::function would throw, so a window without a key source simply lists
    // nothing.
    std::vector<std::string> keys = m_keys ? m_keys() : std::vector<std::string>{};
    for (const std::string& key : keys) {
        const FinderRow row = SplitDeviceKey(key);
        // Giving the list as parent appends the row and hands over ownership; clear() deletes it.
        auto* item = new QTreeWidgetItem(m_lv);
        item->setText(0, QString::fromStdString(row.id));
        item->setText(1, QString::fromStdString(row.key));
    }
    // Selects the first row so that Add has something to work on; with no rows the current item
    // stays null and AddTypeS throws.
    if (m_lv->topLevelItemCount() > 0)
        m_lv->setCurrentItem(m_lv->topLevelItem(0));
}

void frmMain::AddTypeS()
{
    QTreeWidgetItem* selected = m_lv->currentItem();
    if (selected == nullptr)
        throw zel::ErrorRecord::objectNotSet();
    const std::string id = selected->text(0).toStdString();
    // An id that is empty (another maker's device) or that would add several entries at once
    // (a "," or a control character) is no camera id.
    if (!AddableId(id))
        m_err.Raise(1000);

    zel::RegKey key;
    long rc = key.Create(zel::HKEY_CURRENT_USER, kSupportedCameraKey);
    if (rc != zel::ERROR_SUCCESS)
        throw zel::ErrorRecord(rc, "RegKey.Create", "The key '" + std::string(kSupportedCameraKey) + "' cannot be opened.");
    std::string list;
    rc = key.GetString(kTypeS, list);
    // A missing value is normal before the first Add: list stays empty and AppendToList returns
    // the id alone.
    if (rc != zel::ERROR_SUCCESS && rc != zel::ERROR_FILE_NOT_FOUND)
        throw zel::ErrorRecord(rc, "RegKey.GetString", "The value 'Type_S' cannot be read.");
    // Raise has to leave by throwing: were it to return, the lines below would append the id a
    // second time.
    if (ListHolds(list, id)) {
        m_err.Raise(1002, {}, {}, {}, 0, zel::Variant(zel::SafeArray::of(zel::VT_VARIANT, {zel::Variant(id)})));
    }
    rc = key.SetString(kTypeS, AppendToList(list, id));
    if (rc != zel::ERROR_SUCCESS)
        throw zel::ErrorRecord(rc, "RegKey.SetString", "The value 'Type_S' cannot be written.");
}

void frmMain::cmdAction_Click(int index)
{
    try {
        switch (index) {
        case 0:
            zel::ErrorRecord::passOn("frmMain.RefreshLV", [&] { RefreshLV(); });
            break;
        case 1:
            zel::ErrorRecord::passOn("frmMain.AddTypeS", [&] { AddTypeS(); });
            break;
        case 2:
            // The owner may drop the window in this call, so nothing after it may use a member.
            if (onUnload)
                onUnload();
            break;
        default:
            break;
        }
    } catch (zel::ErrorRecord& e) {
        e.addCaller("frmMain.cmdAction_Click");
        m_err.DisplayError(e, 0);
    }
}

void frmMain::closeEvent(QCloseEvent* event)
{
    // The close box unloads the window: its rows go and the next showing loads it anew.
    m_lv->clear();
    m_loaded = false;
    QWidget::closeEvent(event);
}

}  // namespace findkor
