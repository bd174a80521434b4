// Stands in for an ONNX Runtime older than the one the program is built for: its API base
// offers no table of any version we ask for.
#include <stddef.h>

typedef struct OldApiBase
{
    const void* (*GetApi) (unsigned version);
    const char* (*GetVersionString) (void);
} OldApiBase;

static const void* getApi (unsigned version)
{
    (void) version;
    return NULL;
}

static const char* getVersionString (void)
{
    return "1.10.0";
}

static const OldApiBase base = { getApi, getVersionString };

const OldApiBase* OrtGetApiBase (void)
{
    return &base;
}
