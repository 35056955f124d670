// Hostile input, values the column types cannot hold, department cycles and several workstations
// writing at once: what the database and the data layer refuse, and how they say it, on both
// engines.
#include "TestDatabase.h"
#include "data/DataSet.h"
#include "data/Errors.h"
#include "data/TessalADO.h"
#include "data/ValueCheck.h"
#include "server/BasicCatalogue.h"
#include "server/Schema.h"
#include "server/Server.h"
#include "server/ServerProcs.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <functional>
#include <thread>

namespace {

// Runs `work(i)` on `count` threads at once, each with a connection of its own; returns the
// messages of the calls that failed.
QStringList onWorkstations(const TestDatabase &db, int count,
                           const std::function<void(Connection &, int)> &work) {
    std::vector<std::thread> threads;
    std::vector<QString> failures(static_cast<size_t>(count));
    std::atomic<int> ready{0};
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            try {
                auto cn = db.connect();
                ++ready;
                while (ready.load() < count) // start together
                    std::this_thread::yield();
                work(*cn, i);
            } catch (const AppError &e) {
                failures[size_t(i)] = e.message();
            } catch (const std::exception &e) {
                failures[size_t(i)] = QString::fromLocal8Bit(e.what());
            }
        });
    for (std::thread &t : threads)
        t.join();
    QStringList out;
    for (const QString &f : failures)
        if (!f.isEmpty())
            out << f;
    return out;
}

QVector<Parameter> args(const QString &proc, const QVariantList &values) {
    QVector<Parameter> p = procedureParameters(proc);
    for (int i = 0; i < values.size(); ++i)
        p[i + 1].value = values[i];
    return p;
}

ResultSet callWith(Connection &cn, const QString &proc, const QVariantList &values) {
    QVector<Parameter> p = args(proc, values);
    return callProcedure(cn, proc, p);
}

QString failure(const std::function<void()> &f) {
    try {
        f();
    } catch (const AppError &e) {
        return e.message();
    }
    return QString();
}

class DataSafetyTest : public ServerTest {
protected:
    // A device with one element; returns the element's key.
    int element() {
        const QVariant dep = insert("Department", {{"DprtName", "Склад"}});
        const QVariant wp = insert("Workplace", {{"WrkpIdDepartment", dep}, {"WrkpName", "Стеллаж"}});
        const QVariant dev = insert("DeviceUnit", {{"DevcIdWorkplace", wp}, {"DevcName", "ПК"}});
        return insert("CompleteSet", {{"CmplIdDevice", dev}, {"CmplNumber", "N1"}}).toInt();
    }
    int elements() { return scalar("select count(*) from CompleteSet").toInt(); }
};

// ---- Keys and numbers ---------------------------------------------------------------------

TEST_P(DataSafetyTest, HostileProcedureArgumentsAreRefusedAndNothingRuns) {
    const int el = element();
    const QString longText(100000, u'7');
    struct Case {
        const char *what;
        QString proc;
        QVariantList values;
        const char *message; // the start of the message
    };
    const Case cases[] = {
        {"a key past 32 bits would wrap onto the element",
         "DeleteCompleteSet;1",
         {qint64(el) + (qint64(1) << 32)},
         "Значение «"},
        {"the same as text",
         "DeleteCompleteSet;1",
         {QString::number(qint64(el) + (qint64(1) << 32))},
         "Значение «"},
        {"not a number",
         "DeleteCompleteSet;1",
         {"abc"},
         "Значение «abc» параметра @CompSet процедуры DeleteCompleteSet"},
        {"digits then letters", "DeleteCompleteSet;1", {QString::number(el) + "abc"}, "Значение «"},
        {"a fraction", "DeleteCompleteSet;1", {"1.5"}, "Значение «1.5» параметра @CompSet"},
        {"a fraction as a number", "DeleteCompleteSet;1", {1.5}, "Значение «1.5» параметра @CompSet"},
        {"nothing where a key is needed",
         "DeleteCompleteSet;1",
         {QVariant()},
         "Не указано значение параметра @CompSet процедуры DeleteCompleteSet"},
        {"another group number", "DeleteCompleteSet;2", {el}, "Не найдена процедура «DeleteCompleteSet;2»"},
        {"a second statement after the name",
         "DeleteCompleteSet;1; delete from CompleteSet",
         {el},
         "Не найдена процедура «DeleteCompleteSet;1; delete from Complet…»"},
        {"a huge number", "DeleteCompleteSet;1", {longText}, "Значение «"},
        {"a blank where a key is needed",
         "MoveKind;1",
         {" ", 1},
         "Не указано значение параметра @KD процедуры MoveKind"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString message = failure([&] {
            QVector<Parameter> p = procedureParameters(QStringLiteral("DeleteCompleteSet"));
            if (const ProcedureDef *def = ProcedureCatalogue::instance().find(c.proc))
                p = args(def->name, c.values);
            else
                p[1].value = c.values.value(0);
            callProcedure(cn(), c.proc, p);
        });
        EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.message))) << message.toStdString();
        EXPECT_LT(message.size(), 200) << "a message quotes a few dozen characters of the input at most";
        EXPECT_EQ(elements(), 1) << "nothing ran";
    }
    callWith(cn(), QStringLiteral("DeleteCompleteSet;1"), {QString::number(el)});
    EXPECT_EQ(elements(), 0) << "a key given as text is a key";
}

TEST_P(DataSafetyTest, ExecuteTakesLiteralsOrRefusesWhatItCannotTake) {
    const QVariant kind = insert("Kind", {{"KindType", "H"}, {"KindName", "Диск"}});
    insert("Model", {{"ModlKind", kind}, {"ModlName", "WD Blue"}});
    auto rows = [&](const QString &command, const QVariant &id = {}) {
        DataSet ds(&cn());
        ds.setCommand(command);
        if (!id.isNull())
            ds.setParameterValue("ID", id);
        ds.open();
        return ds.recordCount();
    };
    EXPECT_EQ(rows("EXECUTE GridModelList :ID", kind), 1);
    EXPECT_EQ(rows(QStringLiteral("EXECUTE GridModelList %1").arg(kind.toInt())), 1)
        << "a literal key is honoured";
    EXPECT_EQ(rows(QStringLiteral("EXECUTE GridModelList @ID = %1").arg(kind.toInt())), 1);
    EXPECT_EQ(rows("EXECUTE GridModelList 9999"), 0);
    EXPECT_EQ(rows("EXECUTE GridModelList NULL"), 0);
    const char *refused[] = {
        "EXECUTE GridModelList 1; delete from Model",
        "EXECUTE GridModelList 1 + 1",
        "EXECUTE GridModelList 'abc'",
        "EXECUTE GridModelList :ID delete",
    };
    for (const char *command : refused)
        EXPECT_THROW(rows(QString::fromLatin1(command), kind), AppError) << command;
    EXPECT_EQ(scalar("select count(*) from Model").toInt(), 1);
}

TEST_P(DataSafetyTest, PostedFieldsAreCheckedAgainstTheirTypes) {
    element();
    DataSet ds(&cn());
    ds.setCommand("SELECT * FROM CompleteSet WHERE IdComponent = :ID");
    ds.setParameterValue("ID", scalar("select min(IdComponent) from CompleteSet"));
    ds.open();
    ds.edit();
    struct Case {
        const char *field;
        QVariant value;
        bool accepted;
    };
    const Case cases[] = {
        {"Warranty", 24, true},
        {"Warranty", "36", true},
        {"Warranty", 40000, false},
        {"Warranty", "abc", false},
        {"Warranty", "7abc", false},
        {"Warranty", "1.5", false},
        {"CmplIdDevice", qint64(1) << 32, false},
        {"Price", "12.5", true},
        {"Price", "abc", false},
        {"Price", "1234567890123456", false},
        {"DateManufact", "2024-02-03", true},
        {"DateManufact", "завтра", false},
        {"CmplNumber", QString("a") + QChar(0) + "b", false},
    };
    for (const Case &c : cases) {
        const QVariant before = ds.value(c.field);
        const QString message = failure([&] { ds.fieldByName(c.field)->setValue(c.value); });
        EXPECT_EQ(message.isEmpty(), c.accepted)
            << c.field << " " << c.value.toString().toStdString() << ": " << message.toStdString();
        if (!c.accepted) {
            EXPECT_TRUE(message.contains(QStringLiteral("поля «%1»").arg(c.field))) << message.toStdString();
            EXPECT_EQ(ds.value(c.field), before) << "a refused value leaves the field as it was";
        }
    }
    ds.post();
    EXPECT_EQ(scalar("select Warranty from CompleteSet").toInt(), 36);
    EXPECT_EQ(Money::toUnits(scalar("select Price from CompleteSet")), 125000);
}

// ---- Values the column types cannot hold --------------------------------------------------

TEST_P(DataSafetyTest, ValuesOutsideTheColumnTypesAreRefusedAlikeOnBothEngines) {
    const int el = element();
    struct Case {
        const char *what;
        const char *set;
        QVariant value;
        const char *sentence;
    };
    const Case cases[] = {
        {"a smallint of 40000", "Warranty = :V", 40000, "Число вне допустимого диапазона"},
        {"a warranty of 2^31 - 1 months", "Warranty = :V", 2147483647, "Число вне допустимого диапазона"},
        {"a negative warranty", "Warranty = :V", -1, "Значение не допускается"},
        {"a warranty of a century and more", "Warranty = :V", 1201, "Значение не допускается"},
        {"an integer of 2^31", "CmplIdModel = :V", qint64(1) << 31, "Число вне допустимого диапазона"},
        {"a text in an integer column", "DocumentPosition = :V", "abc",
         "Значение записано в неверном формате"},
        {"a price that is no number", "Price = :V", "abc", "Значение записано в неверном формате"},
        {"a price of twenty digits", "Price = :V", "12345678901234567890", "Число вне допустимого диапазона"},
        {"a date that is no date", "DateManufact = :V", "завтра", "Неверная дата или время"},
        {"a NUL inside a text", "CmplNumber = :V", QString("a") + QChar(0) + QString(300, u'x'),
         "Текст содержит недопустимый символ"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString message = failure([&] {
            cn().execute(QStringLiteral("UPDATE CompleteSet SET %1 WHERE IdComponent = :K").arg(c.set),
                         {{"V", c.value}, {"K", el}});
        });
        EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.sentence))) << message.toStdString();
    }
    const ResultSet row =
        cn().query("SELECT Warranty, CmplIdModel, DocumentPosition, Price, DateManufact FROM CompleteSet");
    for (const QVariant &v : row.rows.front())
        EXPECT_TRUE(v.isNull()) << "nothing was written";
    EXPECT_EQ(cn().execute(
                  "UPDATE CompleteSet SET Warranty = 1200, Price = '99999999999999.9999', DocumentPosition = "
                  "-32768 WHERE IdComponent = :K",
                  {{"K", el}}),
              1)
        << "the limits themselves are admitted";
    if (!pg()) {
        // Written as SQL text, past the data layer's own check.
        EXPECT_TRUE(failure([&] {
                        cn().execute("UPDATE Department SET DprtName = 'a' || char(0) || 'b'");
                    }).startsWith(QStringLiteral("Текст содержит недопустимый символ")));
    }
}

TEST_P(DataSafetyTest, ADepartmentCannotBecomeItsOwnAncestor) {
    const QVariant top = insert("Department", {{"DprtName", "Верх"}});
    const QVariant mid = insert("Department", {{"DprtName", "Середина"}, {"DprtIdHigher", top}});
    const QVariant low = insert("Department", {{"DprtName", "Низ"}, {"DprtIdHigher", mid}});
    const QVariant other = insert("Department", {{"DprtName", "Другой"}});
    struct Case {
        const char *what;
        QVariant id, parent;
        bool refused;
    };
    const Case cases[] = {
        {"itself", mid, mid, true},
        {"its child", top, mid, true},
        {"its grandchild", top, low, true},
        {"a department of another branch", top, other, false},
        {"back to the top", top, QVariant(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString message = failure([&] {
            cn().execute("UPDATE Department SET DprtIdHigher = :P WHERE IdDepartment = :K",
                         {{"P", c.parent}, {"K", c.id}});
        });
        EXPECT_EQ(message.startsWith(QStringLiteral("Подразделение нельзя подчинить ему самому")), c.refused)
            << message.toStdString();
    }
    EXPECT_TRUE(scalar("select DprtIdHigher from Department where IdDepartment = :K", {{"K", top}}).isNull());

    // Two workstations moving two departments under each other at once: one of them is refused.
    const QVariant a = insert("Department", {{"DprtName", "А"}});
    const QVariant b = insert("Department", {{"DprtName", "Б"}});
    const QStringList failed = onWorkstations(*db, 2, [&](Connection &c, int i) {
        Transaction tx(c);
        c.execute("UPDATE Department SET DprtIdHigher = :P WHERE IdDepartment = :K",
                  {{"P", i == 0 ? b : a}, {"K", i == 0 ? a : b}});
        QThread::msleep(200); // the other move runs meanwhile (its check must still see this one)
        tx.commit();
    });
    ASSERT_EQ(failed.size(), 1) << failed.join(" | ").toStdString();
    EXPECT_TRUE(failed.front().startsWith(QStringLiteral("Подразделение нельзя подчинить")))
        << failed.front().toStdString();
    EXPECT_EQ(
        scalar("select count(*) from Department where DprtIdHigher is not null and IdDepartment in (:A, :B)",
               {{"A", a}, {"B", b}})
            .toInt(),
        1);
}

// ---- Several workstations at once ---------------------------------------------------------

TEST_P(DataSafetyTest, SimultaneousCallsNeitherFailNorDuplicate) {
    constexpr int Workstations = 4, Rounds = 5;
    const QVariant user = insert("User", {{"Login", "blocked"}});
    const QVariant dep = insert("Department", {{"DprtName", "Отдел"}});
    const QStringList failed = onWorkstations(*db, Workstations, [&](Connection &c, int i) {
        for (int r = 0; r < Rounds; ++r) {
            // Every workstation scans the same new accounts.
            callWith(c, "CheckDomainUser;1",
                     {"CORP", QStringLiteral("user%1").arg(r), "Сотрудник", QVariant()});
            callWith(c, "IgnoreDomainUser;1", {user});
            // And adds workplaces under one department.
            for (int k = 0; k < 5; ++k)
                insertRow(c, "Workplace",
                          {{"WrkpIdDepartment", dep},
                           {"WrkpName", QStringLiteral("%1-%2-%3").arg(i).arg(r).arg(k)}});
        }
    });
    EXPECT_TRUE(failed.isEmpty()) << failed.join(" | ").toStdString();
    EXPECT_EQ(scalar("select count(*) from [User] where [Login] like 'user%'").toInt(), Rounds)
        << "one account per login";
    EXPECT_EQ(scalar("select count(*) from UserIgnore").toInt(), 1);
    EXPECT_EQ(scalar("select count(distinct WrkpOrder) from Workplace").toInt(), Workstations * Rounds * 5)
        << "every workplace has an order of its own";
    EXPECT_EQ(scalar("select max(WrkpOrder) from Workplace").toInt(), Workstations * Rounds * 5);
}

// Four workstations (threads here) bringing one new database to the current schema at once;
// each also describes the schema to the data layer, which must happen once, not four times over
// the others' reads.
TEST_P(DataSafetyTest, WorkstationsStartingOnANewDatabaseAllStart) {
    // A database of its own, empty: every workstation brings it to the current schema at once.
    TestDatabase fresh(GetParam());
    const QStringList failed = onWorkstations(fresh, 4, [](Connection &c, int) { PrepareDatabase(c); });
    EXPECT_TRUE(failed.isEmpty()) << failed.join(" | ").toStdString();
    EXPECT_EQ(Schema::version(fresh.cn()), Schema::CurrentVersion);
    int kinds = 0, docKinds = 0;
    BasicKinds(&kinds);
    BasicDocKinds(&docKinds);
    EXPECT_EQ(fresh.cn().scalar("select count(*) from DocKind").toInt(), docKinds) << "created once";
    EXPECT_EQ(fresh.cn().scalar("select count(*) from Kind").toInt(), kinds) << "the catalogue written once";
}

TEST_P(DataSafetyTest, ADeadlockIsRetriedOnceThenReportedInRussian) {
    // A procedure that fails as a deadlock would, a given number of times.
    static int failuresLeft = 0, runs = 0;
    std::optional<ScopedProcedure> deadlock(
        ProcedureDef{QStringLiteral("TestDeadlock"), {}, {}, [](ProcedureCall &call) {
                         ++runs;
                         call.cn.execute("UPDATE Trademark SET Name = Name");
                         if (failuresLeft-- > 0)
                             throw DatabaseError("deadlock detected", {}, "40P01");
                         return Proc::none();
                     }});
    struct Case {
        int failures, runs;
        bool succeeds;
    };
    for (const Case c : {Case{0, 1, true}, Case{1, 2, true}, Case{2, 2, false}}) {
        failuresLeft = c.failures;
        runs = 0;
        QVector<Parameter> none;
        EXPECT_EQ(failure([&] { callProcedure(cn(), "TestDeadlock;1", none); }).isEmpty(), c.succeeds)
            << c.failures;
        EXPECT_EQ(runs, c.runs) << c.failures;
    }
    deadlock.reset();
    EXPECT_FALSE(ProcedureCatalogue::instance().find("TestDeadlock"));

    if (!pg())
        return;
    // A real one: two transactions each waiting for the other's row.
    const QVariant t1 = insert("Trademark", {{"Name", "A"}});
    const QVariant t2 = insert("Trademark", {{"Name", "B"}});
    const QStringList failed = onWorkstations(*db, 2, [&](Connection &c, int i) {
        Transaction tx(c);
        c.execute("UPDATE Trademark SET Name = Name WHERE ID = :K", {{"K", i == 0 ? t1 : t2}});
        QThread::msleep(300);
        c.execute("UPDATE Trademark SET Name = Name WHERE ID = :K", {{"K", i == 0 ? t2 : t1}});
        tx.commit();
    });
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(
        failed.front().startsWith(QStringLiteral("Действие столкнулось с действием другого пользователя")))
        << failed.front().toStdString();
    EXPECT_TRUE(failed.front().contains(QStringLiteral("\n("))) << "the server's text follows";
}

VELMORA_BOTH_ENGINES(DataSafetyTest);

// ---- PostgreSQL's own errors in Russian ----------------------------------------------------

class ServerErrorTest : public EngineTest {};

TEST_P(ServerErrorTest, ServerErrorsAreRussianSentencesFollowedByTheServersText) {
    if (!pg())
        GTEST_SKIP() << "PostgreSQL's codes";
    struct Case {
        const char *code, *statement, *sentence;
    };
    const Case cases[] = {
        {"22003", "SELECT CAST(40000 AS smallint)", "Число вне допустимого диапазона"},
        {"22P02", "SELECT CAST('abc' AS integer)", "Значение записано в неверном формате"},
        {"22007", "SELECT CAST('завтра' AS timestamp)", "Неверная дата или время"},
        {"54000", "SELECT chr(0)", "Значение превышает ограничения сервера данных"},
    };
    for (const Case &c : cases) {
        try {
            cn().query(QString::fromLatin1(c.statement));
            ADD_FAILURE() << c.statement;
        } catch (const DatabaseError &e) {
            EXPECT_EQ(e.code(), QString::fromLatin1(c.code));
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(c.sentence) + "\n("))
                << e.message().toStdString();
        }
    }
    // A value quoted by the server is cut short in the message.
    const QString huge = failure([&] {
        cn().query("SELECT CAST(:V AS integer)", {{"V", QString(100000, u'9') + "x"}});
    });
    EXPECT_LT(huge.size(), 500);

    // The connection lost under the program's feet.
    const int pid = cn().scalar("SELECT pg_backend_pid()").toInt();
    db->connect()->execute("SELECT pg_terminate_backend(:P)", {{"P", pid}});
    const QString lost = failure([&] { cn().query("SELECT 1"); });
    EXPECT_TRUE(lost.startsWith(QStringLiteral("Связь с сервером данных потеряна"))) << lost.toStdString();
}

TEST_P(ServerErrorTest, SqlTextCountsItsStatements) {
    struct Case {
        const char *sql;
        int statements;
    };
    const Case cases[] = {
        {"select 1", 1},
        {"select 1;", 1},
        {"select 1; -- a comment\n", 1},
        {"select ';' as x", 1},
        {"select 1; select 2", 2},
        {"select 1;;", 1},
        {"update t set a = 1; drop table t", 2},
        {"CREATE FUNCTION f() RETURNS int LANGUAGE plpgsql AS $$ BEGIN RETURN 1; END $$", 1},
    };
    for (const Case &c : cases) {
        if (pg() || !QByteArray(c.sql).contains('$')) {
            EXPECT_EQ(prepareSql(QString::fromLatin1(c.sql), GetParam()).statements, c.statements) << c.sql;
        }
    }
}

TEST_P(ServerErrorTest, ObjectsMissingOrThereAlreadyAreNamedInRussian) {
    cn().execute("CREATE TABLE Probe (ID integer)");
    struct Case {
        const char *statement, *sentence, *named;
    };
    const Case cases[] = {
        {"SELECT * FROM DeviceUnit", "В базе данных нет нужной таблицы", "deviceunit"},
        {"CREATE TABLE Probe (ID integer)", "В базе данных уже есть объект с таким именем", "probe"},
        {"CREATE INDEX ixProbe ON Probe (NoColumn)", "В базе данных нет такого столбца", "nocolumn"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statement);
        const QString message = failure([&] { cn().execute(QString::fromLatin1(c.statement)); });
        EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.sentence))) << message.toStdString();
        EXPECT_TRUE(message.section(u'\n', 1).contains(QString::fromLatin1(c.named), Qt::CaseInsensitive))
            << "the driver's text names it: " << message.toStdString();
    }
}

VELMORA_BOTH_ENGINES(ServerErrorTest);

// ---- Values bound apart from the statement -------------------------------------------------

class BoundValueTest : public ServerTest {};

TEST_P(BoundValueTest, ValuesArriveAsTheyWereAndTheColumnDecidesTheirType) {
    const QVariant user = insert("User", {{"Login", "ivanov"}});
    const QString tricky = QStringLiteral("it's a \\ \"пароль\" $1 :P ?");
    EXPECT_EQ(cn().execute("UPDATE [User] SET Pass = :P, DomainSource = :S WHERE ID = :K",
                           {{"P", tricky}, {"S", 1}, {"K", user}}),
              1)
        << "an integer for a bit column";
    EXPECT_EQ(scalar("SELECT Pass FROM [User] WHERE ID = :K", {{"K", user}}).toString(), tricky);
    EXPECT_EQ(scalar("SELECT DomainSource FROM [User] WHERE ID = :K", {{"K", user}}).toBool(), true);

    // Every byte value, NULs included, as a blob.
    QByteArray bytes;
    for (int i = 0; i < 512; ++i)
        bytes.append(char(i % 256));
    cn().execute("INSERT INTO ProgramVersion (Version, Programm) VALUES ('9.9.9.9', :B)", {{"B", bytes}});
    EXPECT_EQ(scalar("SELECT Programm FROM ProgramVersion WHERE Version = '9.9.9.9'").toByteArray(), bytes);

    // A number where a date belongs is refused alike, in Russian.
    const QString message = failure([&] {
        cn().execute("INSERT INTO Document (DocDate) VALUES (:D)", {{"D", 5}});
    });
    EXPECT_TRUE(message.startsWith(QStringLiteral("Неверная дата или время"))) << message.toStdString();
}

TEST_P(BoundValueTest, APasswordInAFailingStatementReachesNeitherTheMessageNorTheServerLog) {
    if (!pg())
        GTEST_SKIP() << "the server's log";
    const QVariant user = insert("User", {{"Login", "petrov"}});
    const QString password =
        QStringLiteral("LongLoginPW_93-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    struct Case {
        const char *what, *statement;
        QVariantMap values;
    };
    const Case cases[] = {
        {"a key that is no number",
         "UPDATE [User] SET Pass = :P WHERE ID = :K",
         {{"P", password}, {"K", "x"}}},
        {"a login too long",
         "UPDATE [User] SET Pass = :P, Login = :L WHERE ID = :K",
         {{"P", password}, {"L", QString(30, u'л')}, {"K", user}}},
        {"the password itself where a number belongs", "SELECT CAST(:P AS integer)", {{"P", password}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            cn().execute(QString::fromLatin1(c.statement), c.values);
            ADD_FAILURE() << "the statement did not fail";
        } catch (const DatabaseError &e) {
            EXPECT_FALSE(e.message().contains(password)) << e.message().toStdString();
            EXPECT_FALSE(e.statement().contains(password));
            EXPECT_TRUE(e.statement().contains(":P")) << "the statement as written";
        }
    }
    const QString dir = qEnvironmentVariable("PG_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "PG_DIR names no cluster whose log this test can read";
    QFile log(dir + "/data/server.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("WHERE ID = $2")) << "the failing statements were logged";
    // The server quotes the input it could not read as a number in its error line itself;
    // the statement line never carries a value.
    for (const QByteArray &line : text.split('\n')) {
        if (line.contains("STATEMENT:")) {
            EXPECT_FALSE(line.contains(password.toUtf8())) << line.toStdString();
        }
    }
    const qsizetype quoted = text.count(password.toUtf8());
    EXPECT_LE(quoted, 1) << "only the server's own error line of the cast";
}

TEST_P(BoundValueTest, ValuesTypedByHandAreHeldToTheColumnsTheyAreWrittenInto) {
    const QVariant dep = insert("Department", {{"DprtName", "Склад"}});
    const QVariant wp = insert("Workplace", {{"WrkpIdDepartment", dep}, {"WrkpName", "Стол"}});
    const QVariant dev = insert("DeviceUnit", {{"DevcIdWorkplace", wp}, {"DevcName", "ПК"}});
    const QVariant el = insert("CompleteSet", {{"CmplIdDevice", dev}, {"CmplNumber", "N1"}});
    // Arguments as the admin tool's sql command passes them: texts, whole numbers as integers.
    struct Case {
        const char *what, *statement;
        QVariantList values;
        const char *refusal; // nullptr: written
    };
    const Case cases[] = {
        {"an exponent for a smallint",
         "UPDATE CompleteSet SET Warranty = :W WHERE IdComponent = :K",
         {"1e3", el},
         "целым числом"},
        {"a fraction for an integer",
         "UPDATE [CompleteSet] SET [CmplIdModel] = :M WHERE IdComponent = :K",
         {"1.0", el},
         "целым числом"},
        {"a zero for a date",
         "UPDATE CompleteSet SET DateManufact = :D WHERE IdComponent = :K",
         {"0", el},
         "датой"},
        {"an exponent for a date",
         "UPDATE CompleteSet SET DateManufact = :D, Warranty = :W WHERE IdComponent = :K",
         {"1e3", 12, el},
         "датой"},
        {"the second row of an insert",
         "INSERT INTO Document (DocNumber, DocDate) VALUES (:A, :B), (:C, :D)",
         {"1", "2024-01-01", "2", 0},
         "датой"},
        {"a flag as a number", "UPDATE [User] SET DomainSource = :S WHERE ID = :K", {1, -1}, nullptr},
        {"a date and a whole number",
         "UPDATE CompleteSet SET DateManufact = :D, Warranty = :W WHERE IdComponent = :K",
         {"2024-01-31", "12", el},
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString sql = QString::fromLatin1(c.statement);
        const QStringList names = prepareSql(sql, GetParam()).uniqueNames();
        const QString message =
            failure([&] { cn().executePositional(sql, checkedStatementValues(sql, names, c.values)); });
        if (c.refusal) {
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.refusal))) << message.toStdString();
        } else {
            EXPECT_TRUE(message.isEmpty()) << message.toStdString();
        }
    }
    const ResultSet row = cn().query("SELECT Warranty, DateManufact, CmplIdModel FROM CompleteSet");
    EXPECT_EQ(row.rows.front()[0].toInt(), 12);
    EXPECT_EQ(row.rows.front()[1].toDateTime(), QDateTime(QDate(2024, 1, 31), QTime(0, 0)));
    EXPECT_TRUE(row.rows.front()[2].isNull());
    EXPECT_EQ(scalar("SELECT count(*) FROM Document").toInt(), 0) << "no row of the refused insert";
}

VELMORA_BOTH_ENGINES(BoundValueTest);

// ---- Schema versions -----------------------------------------------------------------------

class SchemaCheckTest : public EngineTest {};

TEST_P(SchemaCheckTest, DamagedVersionsAreRefusedUntouched) {
    InstallServer();
    Schema::prepare(cn());
    struct Case {
        const char *what, *version;
    };
    const Case cases[] = {
        {"negative", "-1"},        {"zero", "0"},    {"past 32 bits (would read as 2)", "4294967298"},
        {"not a number", "'abc'"}, {"none", "NULL"},
    };
    // Triggers of this test's own schema: other tests may be making theirs in the same database.
    const char *countTriggers =
        pg() ? "SELECT count(*) FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid "
               "WHERE NOT t.tgisinternal AND c.relnamespace = current_schema()::regnamespace"
             : "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'";
    const int triggers = cn().scalar(countTriggers).toInt();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            cn().execute(
                QStringLiteral("UPDATE SchemaVersion SET Version = %1").arg(QString::fromLatin1(c.version)));
        } catch (const DatabaseError &) {
            continue; // PostgreSQL's integer column cannot even hold it
        }
        try {
            PrepareDatabase(cn());
            ADD_FAILURE() << "must be refused";
        } catch (const SchemaVersionError &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("База данных повреждена")))
                << e.message().toStdString();
        }
    }
    cn().execute("UPDATE SchemaVersion SET Version = 99");
    EXPECT_THROW(PrepareDatabase(cn()), SchemaVersionError);
    EXPECT_EQ(cn().scalar(countTriggers).toInt(), triggers) << "nothing was created";

    cn().execute("UPDATE SchemaVersion SET Version = 1");
    cn().execute("INSERT INTO SchemaVersion (Version) VALUES (1)");
    EXPECT_THROW(PrepareDatabase(cn()), SchemaVersionError) << "two versions";
}

TEST_P(SchemaCheckTest, TablesOfAnotherProgramAreNotFilled) {
    InstallServer();
    cn().execute("CREATE TABLE Accounts (ID integer)");
    EXPECT_THROW(PrepareDatabase(cn()), SchemaVersionError);
    EXPECT_FALSE(
        cn().scalar(pg() ? "SELECT count(*) FROM information_schema.tables WHERE table_name = 'department' "
                           "AND table_schema = current_schema()"
                         : "SELECT count(*) FROM sqlite_master WHERE name = 'Department'")
            .toBool());
}

VELMORA_BOTH_ENGINES(SchemaCheckTest);

// ---- Secrets -------------------------------------------------------------------------------

TEST(Secrets, APasswordInADatabaseAddressNeverReachesAMessage) {
    const char *urls[] = {
        "postgresql://admin:s3cret@/Velmora",
        "postgresql://admin:s3cret@",
        "postgres://admin:s3cret@host:99999999/Velmora",
        "mysql://admin:s3cret@host/Velmora",
    };
    for (const char *url : urls) {
        const QString message = failure([&] { DatabaseUrl::parse(QString::fromLatin1(url)); });
        EXPECT_FALSE(message.isEmpty()) << url;
        EXPECT_FALSE(message.contains("s3cret")) << message.toStdString();
    }
    EXPECT_EQ(redactedUrl("postgresql://admin:s3cret@db:5432/Velmora"),
              QStringLiteral("postgresql://admin:***@db:5432/Velmora"));
    EXPECT_EQ(redactedUrl("postgresql://admin@db/Velmora"), QStringLiteral("postgresql://admin@db/Velmora"));
    EXPECT_EQ(DatabaseUrl::parse("postgresql://admin:s3cret@db/Velmora").toString().contains("s3cret"),
              false);
}

TEST(Secrets, TheEmbeddedDatabaseIsReadableByItsOwnerOnly) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("Korvant/Velmora"), file = folder + "/Velmora.db";
    {
        Connection cn;
        cn.open("sqlite:" + file);
        cn.execute("CREATE TABLE t (a integer)");
    }
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(file).permissions() & others, QFile::Permissions()) << "a new file";
    EXPECT_EQ(QFileInfo(folder).permissions() & others, QFile::Permissions()) << "a folder made for it";

    const QString old = dir.filePath("old.db");
    QFile::copy(file, old);
    QFile::setPermissions(old, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    Connection cn;
    cn.open("sqlite:" + old);
    EXPECT_EQ(QFileInfo(old).permissions() & others, QFile::Permissions()) << "a file readable by all before";
    EXPECT_EQ(cn.scalar("SELECT count(*) FROM t").toInt(), 0);
}

} // namespace
