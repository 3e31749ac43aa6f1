#include "Platform/SecretServiceModule.h"

#include "support/EventLoopUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using testing_support::drainEvents;
using testing_support::spinUntil;

// A module that is not where the program looks: every request fails with the reason, later and
// on the asking thread, as a failing service would; a cancelled one is never answered.
TEST(SecretServiceModule, WithoutTheModuleEveryRequestFailsLaterAndACancelledOneNeverAnswers) {
    QTemporaryDir dir;
    SecretServiceModule module(dir.filePath(QString::fromLatin1(SecretServiceModule::kFileName)));
    std::optional<SecretServiceClient::Answer> looked, stored, cancelled;
    bool prompted = false;
    module.lookup("service", "account", [&](SecretServiceClient::Answer a) { looked = a; }, [&] { prompted = true; });
    const quint64 gone =
        module.lookup("service", "account", [&](SecretServiceClient::Answer a) { cancelled = a; }, [&] { prompted = true; });
    module.store("service", "account", "label", "secret", [&](SecretServiceClient::Answer a) { stored = a; }, {});
    EXPECT_FALSE(looked) << "answered within the call";
    module.cancel(gone);
    ASSERT_TRUE(spinUntil([&] { return looked && stored; }));
    drainEvents();
    for (const auto& answer : {*looked, *stored}) {
        EXPECT_FALSE(answer.secret);
        EXPECT_TRUE(answer.error.contains(QStringLiteral("keyring module could not be loaded"))) << answer.error.toStdString();
        EXPECT_TRUE(answer.error.contains(dir.path())) << answer.error.toStdString();
    }
    EXPECT_FALSE(cancelled);
    EXPECT_FALSE(prompted);
}
