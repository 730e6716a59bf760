// Conversions through the test automation server that plays Word,
// PowerPoint and Excel (tests/support/office_double/), registered for the
// current user while each test runs.
#include <objbase.h>
#include <oleauto.h>

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "base/com_ptr.h"
#include "documents/office/office.h"
#include "documents/office/office_convert.h"
#include "settings/settings_store.h"
#include "tests/support/compound_file.h"
#include "tests/support/office_double.h"
#include "tests/support/pdf_files.h"
#include "tests/support/test_support.h"

namespace {

// The logged call names of one application, without the server's own
// start, create and exit lines.
std::vector<std::string> Names(const std::vector<std::string>& calls) {
    // A logged call looks like "Open n=5 bstr:...", and the part before " n=" is its name. Lines
    // such as "  failed Close" have no such part, so they are kept whole, including their leading
    // spaces.
    std::vector<std::string> names;
    for (const std::string& call : calls) {
        if (call == "start" || call == "create" || call == "exit") continue;
        names.push_back(call.substr(0, call.find(" n=")));
    }
    return names;
}

// Compares whole lines, so a call with other or further arguments does not count.
bool Has(const std::vector<std::string>& calls, const std::string& line) {
    return std::find(calls.begin(), calls.end(), line) != calls.end();
}

// Runs each conversion against the registered test server with a temporary folder of its own.
// Whatever a conversion leaves behind then shows up either as an entry in that folder or as a
// server process that does not end.
class OfficeConversion : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        wchar_t old[MAX_PATH + 1] = {};
        oldTemp_.assign(old, GetEnvironmentVariableW(L"TMP", old, MAX_PATH + 1));
        // A subfolder keeps exports apart from the documents and the server's log, which are in
        // the scratch folder itself. It has to exist before TMP points to it.
        CreateDirectoryW(temp().c_str(), nullptr);
        SetEnvironmentVariableW(L"TMP", (temp() + L"\\").c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"TMP", oldTemp_.empty() ? nullptr : oldTemp_.c_str());
        // Each test ends by checking that no server process is left, whatever else it tested.
        EXPECT_TRUE(server.WaitUntilNoneRuns());
    }
    std::wstring temp() const { return scratch / L"temp"; }
    // Names in the temporary folder.
    std::vector<std::wstring> TempEntries() const {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW entry{};
        HANDLE find = FindFirstFileW((temp() + L"\\*").c_str(), &entry);
        // A folder that cannot be searched gives the same empty list as one with nothing in it.
        if (find == INVALID_HANDLE_VALUE) return names;
        do {
            // A search for * also returns the folder itself and its parent, which are not
            // leftovers.
            if (wcscmp(entry.cFileName, L".") != 0 && wcscmp(entry.cFileName, L"..") != 0) names.push_back(entry.cFileName);
        } while (FindNextFileW(find, &entry));
        FindClose(find);
        return names;
    }

    ScratchFolder scratch;
    // Built from the path of scratch, so scratch must stay declared before it. Members are
    // destroyed in reverse order, which also ends the registration before the folder object goes.
    OfficeDoubleRegistration server{scratch.path()};
    ComApartment apartment;
    std::wstring oldTemp_;

    // A document of `extension` whose export is a PDF of `pages` pages.
    std::wstring Document(const std::wstring& name, int pages = 2) {
        const std::wstring path = scratch / name;
        WriteFileBytes(path, PdfBytes(pages));
        return path;
    }
};

// Checks the test server alone, without the converter: class lookup by name, start in its own
// process, and a call by name through IDispatch. If this fails, the other failures in this group
// say little about the converter.
TEST_F(OfficeConversion, ServerActivatesByProgId) {
    CLSID clsid{};
    ASSERT_EQ(S_OK, CLSIDFromProgID(L"Excel.Application", &clsid));
    ComPtr<IDispatch> application;
    ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, application.PutVoid()));
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(L"Quit");
    ASSERT_EQ(S_OK, application->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id));
    DISPPARAMS none{};
    EXPECT_EQ(S_OK, application->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr,
                                        nullptr));
    // The reference must go before the wait, since a client that still holds the object can keep
    // the server alive.
    application.Reset();
    EXPECT_TRUE(server.WaitUntilNoneRuns());
    const std::vector<std::string> calls = server.CallsOf("excel");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Quit n=0"), calls.end());
}

// Pins the full order of calls for each application. AutomationSecurity is set and read back
// before anything is opened, so that a setting that did not take hold is noticed while no document
// is loaded.
TEST_F(OfficeConversion, EachApplicationGetsItsOwnCallsAndArguments) {
    struct Case {
        const wchar_t* name;
        const char* app;
        std::vector<std::string> names;
        std::vector<std::string> lines;
    } cases[] = {
        {L"letter.docx", "word",
         {"Visible put", "ScreenUpdating put", "DisplayAlerts put", "AutomationSecurity put", "AutomationSecurity get",
          "Documents get", "Open", "ExportAsFixedFormat", "Close", "Quit"},
         {"Close n=1 i4:0", "Quit n=1 i4:0", "AutomationSecurity put n=0 i4:3"}},
        {L"slides.odp", "powerpoint",
         {"Visible put", "DisplayAlerts put", "AutomationSecurity put", "AutomationSecurity get", "Presentations get",
          "Open", "SaveAs", "Close", "Quit"},
         {"Open n=4", "Close n=0", "Quit n=0"}},
        {L"sheet.ods", "excel",
         {"Visible put", "ScreenUpdating put", "DisplayAlerts put", "AutomationSecurity put", "AutomationSecurity get",
          "Workbooks get", "Open", "ExportAsFixedFormat", "Close", "Quit"},
         {"Close n=1 i4:0", "Quit n=0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app);
        const std::wstring document = scratch / c.name;
        const std::string pdf = PdfBytes(3);
        WriteFileBytes(document, pdf);
        std::wstring output;
        ASSERT_TRUE(ConvertOfficeToPdf(document.c_str(), &output));
        // The export equals the document byte for byte, which shows that the returned path holds
        // this document's result.
        EXPECT_EQ(pdf, ReadFileBytes(output));
        EXPECT_EQ(0u, output.rfind(temp() + L"\\QW2{", 0)) << Narrow(output);
        // The caller owns the export and has to discard it. The path string is still needed below
        // to compare with the log.
        DiscardOfficeExport(output);
        EXPECT_TRUE(TempEntries().empty());

        const std::vector<std::string> calls = server.CallsOf(c.app);
        std::vector<std::string> names = Names(calls);
        // An application may refuse to have Visible set. The converter carries on then, so that
        // line is no part of the expected order.
        names.erase(std::remove(names.begin(), names.end(), "  failed Visible"), names.end());
        EXPECT_EQ(c.names, names);
        for (const std::string& line : c.lines) {
            const bool found = std::any_of(calls.begin(), calls.end(),
                                           [&](const std::string& call) { return call.rfind(line, 0) == 0; });
            EXPECT_TRUE(found) << line;
        }
        const std::string path = Narrow(document);
        const std::string out = Narrow(output);
        if (std::string(c.app) == "word") {
            // After the path come no conversion prompt, read-only, no entry in the recent files
            // list, and a password.
            EXPECT_TRUE(Has(calls, "Open n=5 bstr:" + path + " bool:false bool:true bool:false bstr:quorva2-no-password"));
            EXPECT_FALSE(Has(calls, "  added-to-recent-files"));
            EXPECT_TRUE(Has(calls, "ExportAsFixedFormat n=2 bstr:" + out + " i4:17"));
        } else if (std::string(c.app) == "powerpoint") {
            // PowerPoint is asked for a read-only presentation that is not untitled and has no
            // window. Its Open has no password argument.
            EXPECT_TRUE(Has(calls, "Open n=4 bstr:" + path + " bool:true bool:false bool:false"));
            EXPECT_TRUE(Has(calls, "SaveAs n=2 bstr:" + out + " i4:32"));
        } else {
            // Excel takes the link setting before read-only, and the password comes fifth, so the
            // format before it is passed as missing. Its export call also has the type first and
            // the path second, the reverse of Word.
            EXPECT_TRUE(Has(calls, "Open n=5 bstr:" + path + " i4:0 bool:true missing bstr:quorva2-no-password"));
            EXPECT_TRUE(Has(calls, "ExportAsFixedFormat n=2 i4:0 bstr:" + out));
        }
        EXPECT_FALSE(Has(calls, "released-without-quit"));
    }
    EXPECT_TRUE(server.WaitUntilNoneRuns());
}

TEST_F(OfficeConversion, FailuresLeaveNeitherFilesNorProcessesAndNeverOpenWithMacros) {
    struct Case {
        const char* modes;
        const wchar_t* name;
        const char* app;
        // Whether the document may be opened at all. It is false where macro security could not be
        // set or did not stick: the converter must then quit without calling Open.
        bool opens;
    } cases[] = {
        {"open-fails", L"a.docx", "word", true},
        {"export-fails", L"b.pptx", "powerpoint", true},
        {"export-fails", L"c.xlsx", "excel", true},
        {"security-refused", L"d.doc", "word", false},
        {"security-ignored", L"e.xls", "excel", false},
        {"security-refused", L"f.ppt", "powerpoint", false},
        // A password prompt would wait; the dummy password makes it fail at once.
        {"protected", L"g.docx", "word", true},
        {"protected", L"h.xlsm", "excel", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.modes) + " " + c.app);
        // The log would otherwise carry over from the case before, and an earlier Open or Quit
        // could satisfy the checks. No process is running at this point, because each round ends
        // by waiting for that.
        DeleteFileW((scratch.path() + L"\\office_double.log").c_str());
        server.SetModes(c.modes);
        const std::wstring document = scratch / c.name;
        WriteFileBytes(document, PdfBytes(1));
        std::wstring output = L"untouched";
        EXPECT_FALSE(ConvertOfficeToPdf(document.c_str(), &output));
        // A failure clears the output path, so a caller cannot take an old value for a result.
        EXPECT_TRUE(output.empty());
        EXPECT_TRUE(TempEntries().empty());
        const std::vector<std::string> names = Names(server.CallsOf(c.app));
        EXPECT_EQ(c.opens, Has(names, "Open"));
        // Quit is expected in every case, even when Open or the export failed, since otherwise the
        // process would stay behind.
        EXPECT_TRUE(Has(names, "Quit"));
        EXPECT_TRUE(server.WaitUntilNoneRuns());
        EXPECT_FALSE(Has(server.CallsOf(c.app), "released-without-quit"));
    }
}

// Office would wait on a password prompt nobody sees: such a document never
// reaches it.
TEST_F(OfficeConversion, PasswordProtectedDocumentsNeverStartOffice) {
    // Each format marks encryption in its own place: a separate stream for the newer files, and a
    // flag inside the main stream or the user stream for the older ones. All five are therefore
    // real compound files.
    const std::vector<std::pair<const wchar_t*, CompoundStream>> documents = {
        {L"locked.docx", {L"EncryptionInfo", std::string(300, 'i')}},
        {L"locked.pptx", {L"EncryptionInfo", std::string(300, 'i')}},
        {L"locked.doc", {L"WordDocument", WordFib(true, 5000)}},
        {L"locked.xls", {L"Workbook", BiffGlobals(true, false, 0)}},
        {L"locked.ppt", {L"Current User", CurrentUserAtom(true)}},
    };
    for (const auto& [name, stream] : documents) {
        SCOPED_TRACE(Narrow(name));
        const std::wstring document = scratch / name;
        ASSERT_TRUE(WriteCompoundFile(document, {stream, {L"Filler", std::string(5000, 'f')}}));
        std::wstring output = L"untouched";
        EXPECT_FALSE(ConvertOfficeToPdf(document.c_str(), &output));
        EXPECT_TRUE(output.empty());
    }
    // Checked after the whole loop: not even a create line may appear, so the decision is made
    // from the file alone.
    EXPECT_TRUE(server.Calls().empty()) << "no application was created";
    EXPECT_TRUE(TempEntries().empty());
    // The same bytes without the mark convert as before.
    const std::wstring open = scratch / L"open.doc";
    ASSERT_TRUE(WriteCompoundFile(open, {{L"WordDocument", WordFib(false, 5000)}}));
    std::wstring output;
    EXPECT_TRUE(ConvertOfficeToPdf(open.c_str(), &output));
    DiscardOfficeExport(output);
}

// In this mode the server rejects Close with an argument. The converter has to try again without
// one, so that the document is still closed before Quit.
TEST_F(OfficeConversion, ARefusedCloseIsRetriedWithoutArguments) {
    server.SetModes("strict-close");
    const std::wstring document = scratch / L"memo.docx";
    WriteFileBytes(document, PdfBytes(1));
    std::wstring output;
    ASSERT_TRUE(ConvertOfficeToPdf(document.c_str(), &output));
    DiscardOfficeExport(output);
    const std::vector<std::string> calls = server.CallsOf("word");
    const auto first = std::find(calls.begin(), calls.end(), "Close n=1 i4:0");
    ASSERT_NE(first, calls.end());
    // Makes sure that two more lines follow before they are read.
    ASSERT_LT(first + 2, calls.end());
    EXPECT_EQ("  failed Close", *(first + 1));
    EXPECT_EQ("Close n=0", *(first + 2));
}

// The user's instances log under their own names. A single start line for each proves that the
// converter made no call on them.
TEST_F(OfficeConversion, AnInstanceTheUserRunsIsNeverTouched) {
    ASSERT_TRUE(server.StartRunning("word"));
    ASSERT_TRUE(server.StartRunning("powerpoint"));
    const std::wstring letter = scratch / L"letter.docx";
    const std::wstring slides = scratch / L"slides.pptx";
    WriteFileBytes(letter, PdfBytes(1));
    WriteFileBytes(slides, PdfBytes(1));
    std::wstring output;
    // Word starts a fresh instance beside the user's; PowerPoint would hand
    // out the user's own, so nothing runs.
    ASSERT_TRUE(ConvertOfficeToPdf(letter.c_str(), &output));
    DiscardOfficeExport(output);
    EXPECT_FALSE(ConvertOfficeToPdf(slides.c_str(), &output));
    EXPECT_TRUE(Has(Names(server.CallsOf("word")), "Quit"));
    EXPECT_EQ(std::vector<std::string>{"start"}, server.CallsOf("word-running"));
    EXPECT_EQ(std::vector<std::string>{"start"}, server.CallsOf("powerpoint-running"));
    // No create line either: the running PowerPoint was noticed before any object was asked for.
    EXPECT_TRUE(server.CallsOf("powerpoint").empty());
    EXPECT_TRUE(TempEntries().empty());
}

TEST_F(OfficeConversion, OneConversionRunsAtATime) {
    // The slow export gives the two conversions time to overlap if nothing holds one of them back.
    server.SetModes("slow-export");
    std::vector<std::wstring> documents = {scratch / L"one.docx", scratch / L"two.xlsx"};
    for (const std::wstring& document : documents) WriteFileBytes(document, PdfBytes(1));
    bool results[2] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            // COM is set up per thread, so the fixture's apartment does not cover this one.
            ComApartment own;
            std::wstring output;
            // Each thread writes only its own element, and the results are read after both have
            // been joined.
            results[i] = ConvertOfficeToPdf(documents[i].c_str(), &output);
            DiscardOfficeExport(output);
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_TRUE(results[0]);
    EXPECT_TRUE(results[1]);
    // Each application was created only after the other had been told to quit.
    int open = 0, most = 0;
    // Counts instances that were created and not yet told to quit. Create, Quit, create, Quit
    // gives a peak of 1, while two creates in a row would give 2. The spaces in the search text
    // are there because these lines begin with the application's name.
    for (const std::string& line : server.Calls()) {
        if (line.find(" create") != std::string::npos) most = std::max(most, ++open);
        if (line.find(" Quit ") != std::string::npos) --open;
    }
    EXPECT_EQ(1, most);
}

// Asks for pages 0 and 1 of one document at the same time. The cache lies in this test's own
// temporary folder and starts empty, so exactly one export is needed.
TEST_F(OfficeConversion, TwoRequestsForOneDocumentExportItOnce) {
    UsePluginFolderForTesting(scratch.path());
    InstallPdfiumDouble(scratch.path());
    server.SetModes("slow-export");
    const std::wstring document = Document(L"shared.docx", 2);
    HBITMAP bitmaps[2] = {};
    int pages[2] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            ComApartment own;
            int width = 0, height = 0;
            bitmaps[i] = RenderOfficeDocumentPage(document.c_str(), 200, 200, &width, &height, i, &pages[i]);
        });
    for (std::thread& thread : threads) thread.join();
    // Changed only after both threads have ended, so that neither loses the folder in the middle
    // of rendering.
    UsePluginFolderForTesting(L"");
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(nullptr, bitmaps[i]) << i;
        // Both requests report the page count of the whole document, whichever page they asked
        // for.
        EXPECT_EQ(2, pages[i]) << i;
        if (bitmaps[i]) DeleteObject(bitmaps[i]);
    }
    const std::vector<std::string> names = Names(server.CallsOf("word"));
    std::string log;
    // Collected only for the failure message, where the order of the calls shows which request
    // opened the document again.
    for (const std::string& call : server.Calls()) log += call + "\n";
    EXPECT_EQ(1, std::count(names.begin(), names.end(), "Open")) << "the waiting request took the cached export\n"
                                                                 << log;
}

}  // namespace
