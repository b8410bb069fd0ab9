// package_desktop_test.cpp -- the desktop entry (valid, starting the program with its icon) and
// the icon in every size the entry may be shown at.
#include "built_package.h"

#include <QFile>
#include <QImage>

namespace {

TEST_F(BuiltPackage, DesktopEntryIsValidAndStartsTheProgramWithItsIcon)
{
    const QString entry = Unpacked("usr/share/applications/varnhold.desktop");
    // A missing validator counts as a failure, not a skip.
    if (HaveProgram("desktop-file-validate")) {
        const ProcessRun validate = RunProcess("desktop-file-validate", {entry});
        EXPECT_EQ(validate.exitCode, 0);
        // Any output at all, even a warning, fails the check.
        EXPECT_EQ(validate.out + validate.err, "");
    } else {
        ADD_FAILURE() << "desktop-file-validate is missing (scripts/setup.sh installs it)";
    }
    const auto fields = ReadKeyValues(entry);
    // Comparing with a one-element list means the entry holds exactly one Exec value.
    EXPECT_EQ(fields.values("Exec"), QStringList{"varnhold"});
    EXPECT_EQ(fields.values("Icon"), QStringList{"varnhold"});
    EXPECT_EQ(fields.values("Name"), QStringList{"Varnhold"});
}

TEST_F(BuiltPackage, IconComesAsSvgAndAsPngOfEachThemeSize)
{
    QFile svg(Unpacked("usr/share/icons/hicolor/scalable/apps/varnhold.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().contains("<svg"));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString path = QString("usr/share/icons/hicolor/%1x%1/apps/varnhold.png").arg(size);
        const QImage image(Unpacked(path));
        // ASSERT stops the loop at the first size that does not load, since the later checks need
        // an image.
        ASSERT_FALSE(image.isNull()) << path.toStdString();
        EXPECT_EQ(image.size(), QSize(size, size)) << path.toStdString();
        // Each size must keep transparency.
        EXPECT_TRUE(image.hasAlphaChannel()) << path.toStdString();
    }
}

}  // namespace
