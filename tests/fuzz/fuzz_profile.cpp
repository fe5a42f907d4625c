// Profile files and sections: the input is a profile file ("user.ini" and
// the like). It is loaded as the host console loads it, every section is
// written back in all its forms, the profile's variables and properties are
// read and one is set, and the profile is copied.

#include "fuzzsupport.h"

#include "service/core/cenvtopic.h"
#include "service/core/cprofile.h"
#include "service/core/ctopic.h"

#include <QBuffer>
#include <QCoreApplication>

#include <memory>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::prepareEnvironment();
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray input = fuzz::bytes(data, size);
    QBuffer buffer(&input);
    buffer.open(QIODevice::ReadOnly);

    CProfile profile;
    int error = 0;
    profile.load(&buffer, &error);

    for (CTopic* topic : profile.topics()) {
        for (const QString& separator : {QStringLiteral("\r\n"), QStringLiteral("\n")}) {
            for (int flags = 0; flags < 4; ++flags) {
                (void)topic->write(separator, flags & 1, flags & 2);
                (void)topic->content(separator, flags & 1, flags & 2);
            }
        }
        (void)topic->commandLines();
        std::unique_ptr<CTopic> copy(topic->clone());
        (void)copy->content(QStringLiteral("\r\n"));
    }
    if (CEnvTopic* env = profile.envTopic()) {
        const QStringList names = env->names();
        for (const QString& name : names)
            (void)profile.value(name);
        if (!names.isEmpty())
            profile.setProperty(names.first().toLatin1().constData(), QStringLiteral("tr(7,Europe)"));
    }
    for (const QString& name : CProfile::requiredVariables())
        (void)profile.value(name);
    (void)profile.wizardAddedPages();
    (void)profile.hostwizardIncludefileList();
    (void)profile.topic(QStringLiteral("env.ini"));
    (void)profile.config();

    std::unique_ptr<CPropertyObject> copy(profile.clone());
    (void)copy->config();
    return 0;
}
