// package_manuals_test.cpp -- the man pages render without a warning and describe every option
// that the programs' own --help lists.
#include "built_package.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// The double-dash options a text names.
QSet<QString> LongOptions(const QString& text)
{
    QSet<QString> options;
    const QRegularExpression option("--[a-z][a-z-]*");
    for (auto match = option.globalMatch(text); match.hasNext();)
        options.insert(match.next().captured());
    return options;
}

TEST_F(BuiltPackage, ManPagesRenderCleanlyAndDescribeEveryOptionOfTheHelp)
{
    if (!HaveProgram("groff"))
        GTEST_SKIP() << "groff is missing (scripts/setup.sh installs groff-base)";
    for (const QString program : {"varnhold", "varnhold-client", "tio-sim"}) {
        SCOPED_TRACE(program.toStdString());
        const ProcessRun source = RunProcess("gzip", {"-dc", Unpacked("usr/share/man/man1/" + program + ".1.gz")});
        ASSERT_EQ(source.exitCode, 0) << source.err.toStdString();
        // One line per paragraph, so that no option is hyphenated or spread by justification.
        const ProcessRun page =
            RunProcess("groff", {"-man", "-Tascii", "-P-cbou", "-ww", "-rLL=5000n"}, source.out.toUtf8());
        ASSERT_EQ(page.exitCode, 0);
        EXPECT_EQ(page.err, "");
        EXPECT_TRUE(page.out.contains("NAME\n       " + program + " - ")) << page.out.toStdString();
        const ProcessRun help = RunProcess(Unpacked("usr/bin/" + program), {"--help"});
        ASSERT_EQ(help.exitCode, 0) << help.err.toStdString();
        const QSet<QString> listed = LongOptions(help.out);
        EXPECT_GE(listed.size(), 2) << help.out.toStdString();
        for (const QString& option : listed)
            EXPECT_TRUE(page.out.contains(option)) << option.toStdString();
    }
}

}  // namespace
