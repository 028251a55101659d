// The saved DNS configuration file (dns-configuration.json) as the host
// loads it at start: whatever the file holds, a configuration is known to
// be saved, and a DoH configuration that loads saves and loads again as
// the same one.

#include "file_dns_settings_manager.h"
#include "fuzz_check.h"
#include "scratch_dir.h"
#include "support/await.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

using halyard::host::DohSettings;
using halyard::host::FileDnsSettingsManager;

namespace {

std::unique_ptr<QTemporaryDir> g_dir;

bool same(const DohSettings &a, const DohSettings &b)
{
    return a.serverUrl == b.serverUrl && a.servers == b.servers && a.dotHost == b.dotHost;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    g_dir = makeScratchDir();
    FUZZ_CHECK(g_dir->isValid(), "no temporary folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = g_dir->filePath(QStringLiteral("dns-configuration.json"));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the file");
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }

    FileDnsSettingsManager manager(path);
    const auto error = halyard::test::await(manager.load());
    FUZZ_CHECK(!error, "a regular file fails to load");
    FUZZ_CHECK(manager.hasConfiguration(), "a file that is there reads as no configuration");
    const auto doh = manager.dohSettings();
    if (!doh)
        return 0;

    // Saved again by us, it reads back as what was loaded.
    const QString copyPath = g_dir->filePath(QStringLiteral("again.json"));
    FileDnsSettingsManager writer(copyPath);
    writer.setDohSettings(*doh);
    writer.setLocalizedDescription(manager.localizedDescription());
    FUZZ_CHECK(!halyard::test::await(writer.save()), "a loaded configuration cannot be saved");
    FileDnsSettingsManager reader(copyPath);
    FUZZ_CHECK(!halyard::test::await(reader.load()), "a saved configuration fails to load");
    FUZZ_CHECK(reader.dohSettings() && same(*reader.dohSettings(), *doh), "a saved configuration reads back changed");
    FUZZ_CHECK(reader.localizedDescription() == manager.localizedDescription(), "the description changes");
    return 0;
}
