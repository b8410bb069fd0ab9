// client_completion_test.cpp -- the packaged bash completion of varnhold-client: commands,
// options anywhere, on|off and the slots 1..4 where they belong.
#include "built_package.h"

namespace {

TEST_F(BuiltPackage, ClientCompletionOffersWhatFitsThePosition)
{
    const QString all = "set-gain get-gains phantom rsafe relay restart disconnect watch";
    struct Case {
        QString line;  // the words before the cursor, then the word being completed
        QString offered;
    };
    const Case cases[] = {
        {"varnhold-client ", all},
        {"varnhold-client re", "relay restart"},
        {"varnhold-client --p", "--port"},
        {"varnhold-client restart ", "1 2 3 4"},
        {"varnhold-client restart 2 ", all},
        {"varnhold-client phantom 5 ", "on off"},
        {"varnhold-client rsafe --port 4000 5 of", "off"},
        {"varnhold-client set-gain 5 ", ""},
        {"varnhold-client get-gains 1 ", all},
        {"varnhold-client --json watch ", ""},
        {"varnhold-client --port ", ""},
    };
    for (const Case& c : cases) {
        // Bash splits the line into words as it would for completion; an empty last word
        // means the cursor stands after a space.
        const QString script = QString("source '%1'\n"
                                       "read -r -a COMP_WORDS <<<\"$LINE\"\n"
                                       "[[ $LINE == *' ' ]] && COMP_WORDS+=('')\n"
                                       "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                                       "_varnhold_client\n"
                                       "echo \"${COMPREPLY[*]}\"\n")
                                   .arg(Unpacked("usr/share/bash-completion/completions/varnhold-client"));
        const ProcessRun run = RunProcess("env", {"LINE=" + c.line, "bash", "-c", script});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out.trimmed(), c.offered) << c.line.toStdString();
    }
}

}  // namespace
