#pragma once
// The application with its main frame and both document templates, shown offscreen, for the
// tests that drive picture windows and thumbnail sheets; scripted answers for the windows they
// open; documents closed unmodified and the frame taken down afterwards.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "CMainFrame.h"
#include "CPhotoDocTemplate.h"
#include "CQLApp.h"
#include "CThumbDocTemplate.h"
#include "LumbraTestSupport.h"
#include "ScriptedAnswers.h"

namespace lumbratest {

// The main frame made, set as the application's main window and shown at 900 x 700.
inline void ShowMainFrame(CQLApp& app, CMainFrame*& frame)
{
    frame = new CMainFrame;
    ASSERT_TRUE(frame->LoadFrame(0x80));
    app.m_pMainWnd = frame;
    app.m_pMainFrame = frame;
    frame->resize(900, 700);
    frame->show();
}

// The picture and thumbnail-sheet templates the program registers at start.
inline void AddDocTemplates(CQLApp& app)
{
    app.m_pPhotoTemplate = new CPhotoDocTemplate;
    app.AddDocTemplate(app.m_pPhotoTemplate);
    app.m_pThumbTemplate = new CThumbDocTemplate;
    app.AddDocTemplate(app.m_pThumbTemplate);
}

class LumbraWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(res.loaded);
        ASSERT_TRUE(dir.isValid());
        app.m_pszAppName = "Lumbra";
        app.SetRegistryKey("KORVATH\\");
        app.LoadStdProfileSettings(4);
        ASSERT_NO_FATAL_FAILURE(ShowMainFrame(app, frame));
        AddDocTemplates(app);
    }
    void TearDown() override
    {
        StopAnswers();
        if (app.m_pPhotoTemplate)
            for (CDocument* doc : std::vector<CDocument*>(app.m_pPhotoTemplate->Documents()))
                doc->SetModifiedFlag(FALSE);
        app.CloseAllDocuments();
        AfterDocumentsClosed();
        app.m_pMainWnd = nullptr;
        app.m_pMainFrame = nullptr;
        delete frame;
    }
    // Runs once the documents are closed, before the frame goes.
    virtual void AfterDocumentsClosed() {}

    // Answers the next windows from these script lines (the transcript goes beside them).
    void Script(const QString& lines)
    {
        StopAnswers();
        const QString path = dir.filePath("script.txt");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(lines.toUtf8());
        f.close();
        answers = new zel::forms::ScriptedAnswers(path, dir.filePath("transcript.txt"), qApp);
        qApp->installEventFilter(answers);
    }
    void StopAnswers()
    {
        if (answers) {
            qApp->removeEventFilter(answers);
            delete answers;
            answers = nullptr;
        }
    }
    std::string Path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }

    ResourcesInstalled res;
    QTemporaryDir dir;
    CQLApp app;
    CMainFrame* frame = nullptr;
    zel::forms::ScriptedAnswers* answers = nullptr;
};

}  // namespace lumbratest
