#include "Actions/FailureMessage.h"

#include "ActionsTestSupport.h"

#include <gtest/gtest.h>

using FailureMessage::Engine;

namespace {
const Engine appleFailed{"apple", "Apple Intelligence", "declined this request"};
const Engine ollamaFailed{"ollama", "Ollama", "returned no output"};
const Engine mlxMissing{"mlx", "Local Model", "not downloaded"};
const Engine ollamaAbsent{"ollama", "Ollama", "not running"};
const Engine ollamaEmpty{"ollama", "Ollama", "no models installed"};
const Engine appleOff{"apple", "Apple Intelligence", "Apple Intelligence is not enabled"};
const QString kTip = QString::fromUtf8(
    ". Tip: download the built-in local model in Settings \u2192 Engine to give Quillory a backup engine.");
const QString kOllamaEmpty = QString::fromUtf8(
    ". Ollama is installed but has no models \u2014 pull one to give Quillory an alternative AI engine.");
const QString kNothingRuns = QString::fromUtf8(
    ". Install Ollama and run `ollama pull gemma3:4b`, or download the local model in Settings \u2192 Engine.");
const QString kInstallOllama = QString::fromUtf8(
    ". As an alternative, consider installing Ollama \u2014 this enables Quillory to use alternative AI models.");
}  // namespace

TEST(FailureMessage, ComposeTable) {
    struct C {
        QList<Engine> failures;
        QList<Engine> unavailable;
        QString expected;
    };
    const C cases[] = {
        {{appleFailed}, {}, "Apple Intelligence declined this request"},
        {{Engine{"mlx", "Local Model", "timed out"}}, {}, "Local Model: timed out"},
        {{Engine{"mlx", "Local Model", "Declined it"}}, {}, "Local Model: Declined it"},
        {{appleFailed, ollamaFailed},
         {},
         QString::fromUtf8("No engine succeeded \u2014 Apple Intelligence: declined this request; Ollama: returned no output")},
        {{}, {}, "no AI engine is available"},
        {{}, {appleOff, mlxMissing},
         QString::fromUtf8("No AI engine is available \u2014 Apple Intelligence: Apple Intelligence is not enabled; "
                           "Local Model: not downloaded") +
             kNothingRuns},
        {{}, {mlxMissing, ollamaAbsent},
         QString::fromUtf8("No AI engine is available \u2014 Local Model: not downloaded; Ollama: not running") +
             kNothingRuns},
        {{appleFailed}, {mlxMissing, ollamaAbsent}, "Apple Intelligence declined this request" + kTip},
        {{appleFailed}, {ollamaAbsent, mlxMissing}, "Apple Intelligence declined this request" + kTip},
        {{appleFailed}, {mlxMissing, ollamaEmpty}, "Apple Intelligence declined this request" + kOllamaEmpty},
        {{appleFailed}, {ollamaAbsent}, "Apple Intelligence declined this request" + kInstallOllama},
        {{ollamaFailed}, {appleOff}, "Ollama returned no output (Apple Intelligence is not enabled)"},
        {{ollamaFailed}, {appleOff, mlxMissing},
         "Ollama returned no output (Apple Intelligence is not enabled)" + kTip},
        {{appleFailed, ollamaFailed}, {mlxMissing},
         QString::fromUtf8("No engine succeeded \u2014 Apple Intelligence: declined this request; Ollama: returned no "
                           "output")
             + kTip},
    };
    for (const C& c : cases) EXPECT_EQ(FailureMessage::compose(c.failures, c.unavailable), c.expected);
}
