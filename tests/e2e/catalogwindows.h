// Every window of the catalog in a shell of the test's own, with factory mode on so that the
// factory windows open too.
#pragma once

#include "allwindows.h"
#include "shellfixture.h"

namespace bms::test {

struct CatalogWindows : ShellFixture {
    CatalogWindows()
    {
        catalog = WindowCatalog{};
        registerAllWindows(catalog);
        writeFile(QStringLiteral("FactoryMode.txt"), "on\n");
        create();
    }
};

} // namespace bms::test
