#include "settings/version.h"

// The build defines QUORVA_VERSION for this file alone, so a new version
// recompiles only it.
#define QUORVA_WIDE_(text) L##text
#define QUORVA_WIDE(text) QUORVA_WIDE_(text)

extern const wchar_t kQuorvaVersion[] = QUORVA_WIDE(QUORVA_VERSION);
extern const wchar_t kViewerClassName[] = L"Quorva2.WLX.Viewer." QUORVA_WIDE(QUORVA_VERSION);
extern const wchar_t kReferenceClassName[] = L"Quorva2.Reference." QUORVA_WIDE(QUORVA_VERSION);
