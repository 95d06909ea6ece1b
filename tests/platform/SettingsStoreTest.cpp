#include "platform/SettingsStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using zelvora::SettingsStore;

TEST(SettingsStoreTest, KeepsEveryTypeAcrossRestarts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("config/zelvora/settings.dat");
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    {
        SettingsStore store(path);
        store.setValue("Zelvora.flag", true);
        store.setValue("Zelvora.count", 42);
        store.setValue("Zelvora.interval", 86400.0);
        store.setValue("Zelvora.name", QStringLiteral("héllo"));
        store.setValue("Zelvora.date", when);
        store.setValue("Zelvora.data", QByteArray("\x00\x01\xff", 3));
        store.setValue("Zelvora.list", QStringList{"a", "b"});
        store.setValue("Zelvora.map", QVariantMap{{"k", 1}});
    }
    SettingsStore store(path);
    EXPECT_EQ(store.value("Zelvora.flag").typeId(), QMetaType::Bool);
    EXPECT_TRUE(store.boolValue("Zelvora.flag"));
    EXPECT_EQ(store.intValue("Zelvora.count"), 42);
    EXPECT_EQ(store.value("Zelvora.interval").typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(store.doubleValue("Zelvora.interval"), 86400.0);
    EXPECT_EQ(store.stringValue("Zelvora.name"), QStringLiteral("héllo"));
    EXPECT_EQ(store.dateValue("Zelvora.date"), when);
    EXPECT_EQ(store.dataValue("Zelvora.data"), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(store.stringListValue("Zelvora.list"), (QStringList{"a", "b"}));
    EXPECT_EQ(store.value("Zelvora.map").toMap().value("k").toInt(), 1);
}

TEST(SettingsStoreTest, KeysAreStoredVerbatim)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.dat");
    const QStringList keys{"transcripts_My/Project\\1", "a/b", "x\\y", "with space_0", "ünï_1"};
    {
        SettingsStore store(path);
        for (const QString& key : keys)
            store.setValue(key, key);
    }
    SettingsStore store(path);
    for (const QString& key : keys)
        EXPECT_EQ(store.stringValue(key), key) << key.toStdString();
    EXPECT_EQ(store.keys().size(), keys.size());
}

TEST(SettingsStoreTest, AbsentOrMistypedValueGivesFallback)
{
    SettingsStore store; // memory only
    EXPECT_TRUE(store.boolValue("missing", true));
    store.setValue("text", QStringLiteral("yes"));
    EXPECT_FALSE(store.boolValue("text", false));
    store.setValue("huge", 1e300);
    EXPECT_EQ(store.intValue("huge", -1), -1);
    store.setValue("nan", std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(store.intValue("nan", 5), 5);
}

TEST(SettingsStoreTest, UnreadableFileIsSetAsideNotOverwritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.dat");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is not a settings file");
    }
    SettingsStore store(path);
    EXPECT_TRUE(store.keys().isEmpty());
    ASSERT_FALSE(store.setAsidePath().isEmpty());
    QFile aside(store.setAsidePath());
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("this is not a settings file"));
    store.setValue("k", 1);
    EXPECT_EQ(SettingsStore(path).intValue("k"), 1);
}
