// Conversions through the test automation server that plays Word,
// PowerPoint and Excel (tests/support/office_double/), registered for the
// current user while each test runs.
#include <objbase.h>
#include <oleauto.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "base/com_ptr.h"
#include "documents/office_convert.h"
#include "tests/support/office_double.h"
#include "tests/support/pdf_files.h"
#include "tests/support/test_support.h"

namespace {

class OfficeConversion : public ::testing::Test {
protected:
    ScratchFolder scratch;
    OfficeDoubleRegistration server{scratch.path()};
    ComApartment apartment;

    // A document of `extension` whose export is a PDF of `pages` pages.
    std::wstring Document(const std::wstring& name, int pages = 2) {
        const std::wstring path = scratch / name;
        WriteFileBytes(path, PdfBytes(pages));
        return path;
    }
};

TEST_F(OfficeConversion, ServerActivatesByProgId) {
    ASSERT_TRUE(server.ok());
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
    application.Reset();
    EXPECT_TRUE(server.WaitUntilNoneRuns());
    const std::vector<std::string> calls = server.CallsOf("excel");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Quit n=0"), calls.end());
}

}  // namespace
