// The demo organisation, the generated large database, and the admin tool that creates them.
#include "TestDatabase.h"
#include "ToolRun.h"
#include "data/DataSet.h"
#include "data/Errors.h"
#include "data/Procedures.h"
#include "data/TessalADO.h"
#include "data/TessalVersionInfo.h"
#include "server/BasicCatalogue.h"
#include "server/DemoData.h"
#include "server/OsUser.h"
#include "server/Schema.h"
#include "server/Server.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <map>

namespace {

using DemoDataTest = ServerTest;

// Each value the database derives, checked against the rows it stands for: every query counts
// the rows that disagree.
struct Derived {
    const char *what;
    const char *disagreeing;
};

const Derived DerivedValues[] = {
    {"Kind.UsesModel", "SELECT count(*) FROM Kind k WHERE UsesModel <> (SELECT count(*) FROM Model m WHERE "
                       "m.ModlKind = k.IdKind)"},
    {"Kind.UsesDevice", "SELECT count(*) FROM Kind k WHERE UsesDevice <> (SELECT count(*) FROM DeviceUnit d "
                        "WHERE d.DevcIdKind = k.IdKind)"},
    {"Trademark.Ranking", "SELECT count(*) FROM Trademark t WHERE Ranking <> (SELECT count(*) FROM Client c "
                          "WHERE c.Trademark = t.ID)"},
    {"Client.CountDoc", "SELECT count(*) FROM Client c WHERE CountDoc <> (SELECT count(*) FROM Document d "
                        "WHERE d.DocClient = c.IdClient)"},
    {"Client.CountModel", "SELECT count(*) FROM Client c WHERE CountModel <> (SELECT count(*) FROM Model m "
                          "WHERE m.ModlIdProducer = c.IdClient)"},
    {"DocKind.Uses",
     "SELECT count(*) FROM DocKind k WHERE Uses <> (SELECT count(*) FROM Document d WHERE d.DocKind = k.ID)"},
    {"Client.DisplayName", "SELECT count(*) FROM Client WHERE DisplayName IS NULL"},
    {"User.DisplayLookup", "SELECT count(*) FROM [User] WHERE DisplayLookup IS NULL"},
    {"Workplace.WrkpOrder", "SELECT count(*) FROM Workplace WHERE WrkpOrder IS NULL"},
    {"search texts", "SELECT (SELECT count(*) FROM Department) + (SELECT count(*) FROM Workplace) + (SELECT "
                     "count(*) FROM DeviceUnit) "
                     "+ (SELECT count(*) FROM CompleteSet) - (SELECT count(*) FROM SearchText)"},
};

void expectDerivedValuesCurrent(Connection &cn) {
    for (const Derived &d : DerivedValues)
        EXPECT_EQ(cn.scalar(QString::fromUtf8(d.disagreeing)).toInt(), 0) << d.what;
}

int count(Connection &cn, const QString &sql, const QVariantMap &params = {}) {
    return cn.scalar(sql, params).toInt();
}

TEST_P(DemoDataTest, FillsEveryTableTheProgramShows) {
    CreateDemoData(cn());

    for (const char *table :
         {"Department", "Workplace", "DeviceUnit", "CompleteSet", "Model", "Client", "Trademark", "Document",
          "[User]", "UseComputer", "UserInstallDefault", "DomainController", "Favorite"})
        EXPECT_GT(count(cn(), QStringLiteral("SELECT count(*) FROM ") + QString::fromLatin1(table)), 0)
            << table;
    for (const char *type : {"D", "H", "M", "S"})
        EXPECT_GT(count(cn(), "SELECT count(*) FROM Kind WHERE KindType = :T AND ShortName IS NOT NULL",
                        {{"T", type}}),
                  0)
            << type;
    EXPECT_EQ(count(cn(), "SELECT count(*) FROM DocKind WHERE ID IN ('N', 'C', 'A')"), 3);
    EXPECT_GT(count(cn(), "SELECT count(*) FROM Document WHERE DocKind <> 'N'"), 0);

    // Three levels of departments; people at their workplaces; most computers on the network.
    EXPECT_GT(count(cn(),
                    "SELECT count(*) FROM Department d JOIN Department p ON p.IdDepartment = d.DprtIdHigher "
                    "WHERE p.DprtIdHigher IS NOT NULL"),
              0);
    EXPECT_GT(count(cn(), "SELECT count(*) FROM Workplace WHERE [User] IS NOT NULL"), 0);
    const int computers =
        count(cn(), "SELECT count(*) FROM DeviceUnit d JOIN Kind k ON k.IdKind = d.DevcIdKind "
                    "WHERE k.KindName IN ('Компьютер', 'Ноутбук', 'Сервер')");
    const int networked =
        count(cn(), "SELECT count(*) FROM DeviceUnit d JOIN Kind k ON k.IdKind = d.DevcIdKind "
                    "WHERE k.KindName IN ('Компьютер', 'Ноутбук', 'Сервер') AND d.Domain IS NOT NULL");
    EXPECT_GT(networked * 2, computers);
    EXPECT_LT(networked, computers);
    EXPECT_EQ(
        scalar("SELECT Controller FROM DomainController WHERE ID = 1 AND Domain = 'KORVANT'").toString(),
        "127.0.0.1");

    // Bit columns hold booleans that a bound bool finds on either engine.
    EXPECT_EQ(count(cn(), "SELECT count(*) FROM UserInstallDefault WHERE Title = :T", {{"T", true}}), 3);
    EXPECT_GT(count(cn(), "SELECT count(*) FROM UserInstallDefault WHERE Title = :T", {{"T", false}}), 3);
    EXPECT_GT(count(cn(), "SELECT count(*) FROM DeviceUnit WHERE PreventionNeed = :T", {{"T", true}}), 0);

    // The version in use is the running program's, so the demo starts without updating itself.
    const QString version = VersionKey(GetFileVersionText(false));
    EXPECT_FALSE(scalar("SELECT Change FROM ProgramVersion WHERE Version = :V", {{"V", version}})
                     .toString()
                     .isEmpty());
    const QVariant updater = scalar("SELECT Programm FROM ProgramVersion WHERE Version = 'update'");
    EXPECT_FALSE(updater.isNull());
    EXPECT_EQ(updater.toByteArray().size(), 0);

    expectDerivedValuesCurrent(cn());
}

TEST_P(DemoDataTest, DocumentPricesAreExact) {
    CreateDemoData(cn());
    const ResultSet rs =
        cn().query("SELECT d.DocNumber, s.DocumentPosition, s.Price FROM CompleteSet s "
                   "JOIN Document d ON d.IdDocument = s.DocumentId ORDER BY d.DocNumber, s.DocumentPosition");
    ASSERT_FALSE(rs.rows.empty());
    std::map<QString, qint64> sums;
    std::map<QString, QList<int>> positions;
    for (const auto &row : rs.rows) {
        EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d{4}$").match(row[2].toString()).hasMatch())
            << row[2].toString().toStdString();
        sums[row[0].toString()] += Money::toUnits(row[2]);
        positions[row[0].toString()] << row[1].toInt();
    }
    // Two servers: processor, two memory modules, two disks and two programs each.
    EXPECT_EQ(Money::fromUnits(sums["1457"]), "313143.9600");
    // Positions are numbered 1, 2, ... within each document.
    for (const auto &[doc, list] : positions)
        for (int i = 0; i < list.size(); ++i)
            EXPECT_EQ(list[i], i + 1) << doc.toStdString();
}

// Consumables are replaced at regular intervals, and the histories are placed so that the forecast
// of the next replacement (last one plus the interval) falls both before today and within the
// coming month.
TEST_P(DemoDataTest, ReplacementHistoriesAreRegularAndSomeAreDue) {
    CreateDemoData(cn());
    const ResultSet rs =
        cn().query("SELECT s.CmplIdDevice, s.CmplIdModel, s.CmplDateSet FROM CompleteSet s "
                   "JOIN Model m ON m.IdModel = s.CmplIdModel JOIN Kind k ON k.IdKind = m.ModlKind "
                   "WHERE k.KindType = 'M' ORDER BY s.CmplIdDevice, s.CmplIdModel, s.CmplDateSet");
    std::map<std::pair<int, int>, QList<QDate>> histories;
    for (const auto &row : rs.rows)
        histories[{row[0].toInt(), row[1].toInt()}] << row[2].toDateTime().date();
    const QDate today = QDate::currentDate();
    int overdue = 0, soon = 0;
    for (const auto &[key, dates] : histories) {
        ASSERT_GE(dates.size(), 2) << "device " << key.first << ", model " << key.second;
        const qint64 interval = dates[0].daysTo(dates[1]);
        ASSERT_GT(interval, 0);
        for (int i = 1; i < dates.size(); ++i)
            EXPECT_EQ(dates[i - 1].daysTo(dates[i]), interval)
                << "device " << key.first << ", model " << key.second;
        EXPECT_LE(dates.last(), today);
        const QDate next = dates.last().addDays(interval);
        if (next < today)
            ++overdue;
        else if (next < today.addDays(30))
            ++soon;
    }
    EXPECT_GT(overdue, 0);
    EXPECT_GT(soon, 0);
}

TEST_P(DemoDataTest, BookmarksAndTreeShowTheOrganisation) {
    CreateDemoData(cn());

    // Bookmarks of the current user, each naming a node that exists, newest with the highest stamp.
    const ResultSet favs =
        cn().query("SELECT KeyObject, Name, Stamp FROM Favorite WHERE OsUser = :U ORDER BY Stamp",
                   {{"U", OsUserName()}});
    ASSERT_FALSE(favs.rows.empty());
    const std::map<QChar, const char *> nodeText = {
        {u'D', "SELECT DprtName FROM Department WHERE IdDepartment = :K"},
        {u'W', "SELECT WrkpName FROM Workplace WHERE IdWorkplace = :K"},
        {u'V', "SELECT DevcName FROM DeviceUnit WHERE IdDevice = :K"},
    };
    int previousStamp = 0;
    for (const auto &row : favs.rows) {
        const QString key = row[0].toString();
        ASSERT_TRUE(nodeText.count(key[0])) << key.toStdString();
        EXPECT_EQ(scalar(nodeText.at(key[0]), {{"K", key.mid(1).toInt()}}).toString(), row[1].toString());
        EXPECT_GT(row[2].toInt(), previousStamp);
        previousStamp = row[2].toInt();
    }

    if (!ProcedureCatalogue::instance().find("LoadTree"))
        GTEST_SKIP() << "LoadTree is not registered";
    DataSet ds(&cn());
    ds.setCommand("LoadTree;1", CommandType::StoredProc);
    OpenWithParams(ds);
    std::map<QString, int> nodes;
    for (ds.first(); !ds.eof(); ds.next())
        ++nodes[ds.value("Kind").toString()];
    EXPECT_EQ(nodes["D"], count(cn(), "SELECT count(*) FROM Department"));
    EXPECT_EQ(nodes["W"], count(cn(), "SELECT count(*) FROM Workplace"));
    EXPECT_EQ(nodes["V"], count(cn(), "SELECT count(*) FROM DeviceUnit"));
}

TEST_P(DemoDataTest, IsRefusedWhereDepartmentsExist) {
    // Over a loaded demo, and over a database whose own departments the demo would mix with.
    CreateDemoData(cn());
    const int departments = count(cn(), "SELECT count(*) FROM Department");
    const int models = count(cn(), "SELECT count(*) FROM Model");
    EXPECT_THROW(CreateDemoData(cn()), AppError);
    EXPECT_EQ(count(cn(), "SELECT count(*) FROM Department"), departments);
    EXPECT_EQ(count(cn(), "SELECT count(*) FROM Model"), models);

    TestDatabase other(GetParam());
    Connection &cn2 = other.cn();
    PrepareDatabase(cn2);
    cn2.execute("INSERT INTO Department (DprtName) VALUES ('Своё подразделение')");
    try {
        CreateDemoData(cn2);
        ADD_FAILURE() << "the demo went into a database with departments";
    } catch (const AppError &e) {
        EXPECT_TRUE(e.message().contains("подразделения")) << e.message().toStdString();
    }
    int basicKinds = 0;
    BasicKinds(&basicKinds);
    EXPECT_EQ(count(cn2, "SELECT count(*) FROM Kind"), basicKinds) << "the new database's own catalogue only";
    EXPECT_EQ(count(cn2, "SELECT count(*) FROM Department"), 1);
}

// A database created by the program or the admin tool starts with the basic catalogue and nothing
// else; one that already existed keeps what it has, and the demo fills a new one as it always did,
// sharing the kinds both name.
TEST_P(DemoDataTest, ANewDatabaseStartsWithTheBasicCatalogue) {
    TestDatabase fresh(GetParam());
    Connection &db = fresh.cn();
    PrepareDatabase(db);
    int kinds = 0, docKinds = 0;
    const BasicKind *kind = BasicKinds(&kinds);
    const BasicDocKind *docKind = BasicDocKinds(&docKinds);
    EXPECT_EQ(count(db, "SELECT count(*) FROM Kind"), kinds);
    std::map<char, QStringList> expected;
    for (int i = 0; i < kinds; ++i)
        expected[kind[i].type] << QString::fromUtf8(kind[i].name);
    for (const char type : {'D', 'H', 'M', 'S'}) {
        const ResultSet rs = db.query("SELECT KindName FROM Kind WHERE KindType = :T ORDER BY KindOrder",
                                      {{"T", QString(QLatin1Char(type))}});
        QStringList names;
        for (const auto &row : rs.rows)
            names << row[0].toString();
        EXPECT_EQ(names, expected[type]) << type << ": every type has its kinds, in the listed order";
    }
    EXPECT_EQ(count(db, "SELECT count(*) FROM Kind WHERE ShortName IS NULL OR KindOrder IS NULL"), 0);
    EXPECT_EQ(count(db, "SELECT count(*) FROM DocKind"), docKinds);
    for (int i = 0; i < docKinds; ++i)
        EXPECT_EQ(db.scalar("SELECT Name FROM DocKind WHERE ID = :ID", {{"ID", docKind[i].code}}).toString(),
                  QString::fromUtf8(docKind[i].name));
    for (const char *table :
         {"Department", "Workplace", "DeviceUnit", "Model", "Client", "Trademark", "Document", "CompleteSet"})
        EXPECT_EQ(count(db, QStringLiteral("SELECT count(*) FROM ") + QString::fromLatin1(table)), 0)
            << table;

    // Opening it again adds nothing, even after the user removed a kind.
    db.execute("DELETE FROM Kind WHERE KindName = 'ИБП'");
    PrepareDatabase(db);
    EXPECT_EQ(count(db, "SELECT count(*) FROM Kind"), kinds - 1);

    // A database made before (the schema without the catalogue) keeps its empty catalogue.
    TestDatabase older(GetParam());
    Schema::prepare(older.cn());
    PrepareDatabase(older.cn());
    EXPECT_EQ(count(older.cn(), "SELECT count(*) FROM Kind"), 0);

    // The demo over the basic catalogue: every kind once, the demo's organisation complete.
    CreateDemoData(db);
    EXPECT_EQ(count(db,
                    "SELECT count(*) FROM (SELECT KindType, KindName FROM Kind GROUP BY KindType, KindName "
                    "HAVING count(*) > 1) d"),
              0);
    EXPECT_EQ(count(db, "SELECT count(*) FROM DocKind WHERE ID IN ('N', 'C', 'A')"), 3);
    EXPECT_GT(count(db, "SELECT count(*) FROM CompleteSet"), 0);
    EXPECT_GT(count(db, "SELECT count(*) FROM Document WHERE DocKind <> 'N'"), 0);
    expectDerivedValuesCurrent(db);
}

TEST_P(DemoDataTest, ScaleGivesTenElementsEachWithSerialsOfTheirOwn) {
    CreateScaleData(cn(), 50);

    EXPECT_EQ(count(cn(), "SELECT count(*) FROM DeviceUnit"), 50);
    EXPECT_EQ(count(cn(), "SELECT count(*) FROM CompleteSet"), 500);
    EXPECT_EQ(count(cn(), "SELECT count(*) FROM DeviceUnit d WHERE (SELECT count(*) FROM CompleteSet s WHERE "
                          "s.CmplIdDevice = d.IdDevice) <> 10"),
              0);
    EXPECT_EQ(count(cn(), "SELECT count(DISTINCT NumberManufact) FROM CompleteSet"), 500);
    EXPECT_EQ(count(cn(), "SELECT count(*) FROM Workplace"), 25);
    // A catalogue of a size a list of models must cope with, not only the models in use.
    EXPECT_GE(count(cn(), "SELECT max(n) FROM (SELECT count(*) AS n FROM Model GROUP BY ModlKind) x"), 20);
    EXPECT_GT(count(cn(), "SELECT count(*) FROM Department WHERE DprtIdHigher IS NOT NULL"), 0);
    const int networked = count(cn(), "SELECT count(*) FROM DeviceUnit WHERE Domain IS NOT NULL");
    EXPECT_GT(networked, 0);
    EXPECT_LT(networked, 50);
    for (const char *type : {"H", "M", "S"})
        EXPECT_GT(count(cn(),
                        "SELECT count(*) FROM CompleteSet s JOIN Kind k ON k.IdKind = s.ModelKind WHERE "
                        "k.KindType = :T",
                        {{"T", type}}),
                  0)
            << type;

    // Incoming documents: every element came with one, numbered 1, 2, ... within it, a few dozen
    // positions a document, of several kinds, dated no later than the first installation of its
    // positions and spread over years.
    EXPECT_EQ(count(cn(), "SELECT count(*) FROM Document"), 13);
    EXPECT_EQ(
        count(cn(), "SELECT count(*) FROM CompleteSet WHERE DocumentId IS NULL OR DocumentPosition IS NULL"),
        0);
    EXPECT_EQ(count(cn(), "SELECT count(*) FROM Document d WHERE (SELECT count(*) FROM CompleteSet s WHERE "
                          "s.DocumentId = d.IdDocument) <> (SELECT max(DocumentPosition) FROM CompleteSet s "
                          "WHERE s.DocumentId = d.IdDocument)"),
              0);
    EXPECT_EQ(count(cn(),
                    "SELECT count(*) FROM (SELECT DocumentId, DocumentPosition FROM CompleteSet GROUP BY "
                    "DocumentId, DocumentPosition HAVING count(*) > 1) x"),
              0);
    EXPECT_GE(count(cn(), "SELECT count(DISTINCT DocKind) FROM Document"), 3);
    EXPECT_GE(count(cn(), "SELECT count(DISTINCT DocClient) FROM Document"), 3);
    const ResultSet docs = cn().query("SELECT d.DocDate, (SELECT min(CmplDateSet) FROM CompleteSet s WHERE "
                                      "s.DocumentId = d.IdDocument) AS Installed FROM Document d");
    QDate first, last;
    for (size_t i = 0; i < docs.rows.size(); ++i) {
        const QDate date = normalizeValue(FieldType::DateTime, docs.value(i, "DocDate")).toDate();
        const QDate installed = normalizeValue(FieldType::DateTime, docs.value(i, "Installed")).toDate();
        ASSERT_TRUE(date.isValid());
        EXPECT_LE(date, installed) << i;
        first = first.isValid() ? std::min(first, date) : date;
        last = last.isValid() ? std::max(last, date) : date;
    }
    EXPECT_GT(first.daysTo(last), 365);
    QVector<Parameter> none = procedureParameters("GridDocumentList");
    const ResultSet list = callProcedure(cn(), "GridDocumentList", none);
    EXPECT_EQ(list.rows.size(), 13u);

    // A serial number searched as a part of a text finds its one element.
    const QString serial =
        scalar("SELECT NumberManufact FROM CompleteSet ORDER BY IdComponent DESC LIMIT 1").toString();
    EXPECT_EQ(count(cn(), "SELECT count(*) FROM SearchText WHERE Name LIKE :P", {{"P", "%" + serial + "%"}}),
              1);

    expectDerivedValuesCurrent(cn());
    EXPECT_THROW(CreateScaleData(cn(), 0), AppError);

    // Generated rows are nobody's edit and stay out of the journal; the journal keeps the edits
    // made after the load.
    EXPECT_EQ(count(cn(), "SELECT count(*) FROM Journal"), 0);
    cn().execute(
        "UPDATE DeviceUnit SET DevcName = 'Переименован' WHERE IdDevice = (SELECT min(IdDevice) FROM "
        "DeviceUnit)");
    EXPECT_EQ(count(cn(), "SELECT count(*) FROM Journal WHERE TableName = 'DeviceUnit' AND Act = 'U'"), 1);
}

TEST_P(DemoDataTest, ScaleAddsToADemoWithoutDuplicatingIt) {
    CreateDemoData(cn());
    const int devices = count(cn(), "SELECT count(*) FROM DeviceUnit");
    CreateScaleData(cn(), 40);
    CreateScaleData(cn(), 40);

    EXPECT_EQ(count(cn(), "SELECT count(*) FROM DeviceUnit"), devices + 80);
    EXPECT_EQ(count(cn(), "SELECT count(*) FROM (SELECT KindType, KindName FROM Kind GROUP BY KindType, "
                          "KindName HAVING count(*) > 1) x"),
              0);
    EXPECT_EQ(count(cn(), "SELECT count(*) FROM (SELECT ModlKind, ModlNumber FROM Model GROUP BY ModlKind, "
                          "ModlNumber HAVING count(*) > 1) x"),
              0);
    EXPECT_EQ(count(cn(), "SELECT count(*) FROM (SELECT ClntNameFull FROM Client GROUP BY ClntNameFull "
                          "HAVING count(*) > 1) x"),
              0);
    EXPECT_EQ(count(cn(), "SELECT count(*) FROM (SELECT NumberManufact FROM CompleteSet GROUP BY "
                          "NumberManufact HAVING count(*) > 1) x"),
              0);
    EXPECT_EQ(count(cn(), "SELECT count(*) FROM (SELECT DevcName FROM DeviceUnit WHERE DevcNumber LIKE 'И-%' "
                          "GROUP BY DevcName HAVING count(*) > 1) x"),
              0);

    // The database keeps counting devices after a load.
    const QVariant kind = scalar("SELECT IdKind FROM Kind WHERE KindName = 'Компьютер'");
    const QVariant workplace = scalar("SELECT min(IdWorkplace) FROM Workplace");
    cn().execute("INSERT INTO DeviceUnit (DevcIdWorkplace, DevcIdKind, DevcName) VALUES (:W, :K, 'Ещё один')",
                 {{"W", workplace}, {"K", kind}});
    expectDerivedValuesCurrent(cn());
}

VELMORA_BOTH_ENGINES(DemoDataTest);

// ---- The admin tool, run as a process ------------------------------------------------------------

class AdminToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_tool = ToolPath();
        if (!QFileInfo(m_tool).isExecutable())
            GTEST_SKIP() << "velmora-db is not built beside the tests";
        InstallServer();
    }

    ToolRun run(const QStringList &args) { return RunProgram(m_tool, args); }

    QString m_tool;
    QTemporaryDir m_dir;
};

struct ToolCase {
    const char *what;
    QStringList args;
    int exitCode;
    const char *out;             // a pattern for the whole standard output; nullptr: not checked
    const char *err;             // a pattern found somewhere in standard error; nullptr: not checked
    const char *needs = nullptr; // a procedure the case calls
};

TEST_F(AdminToolTest, CreatesQueriesAndReports) {
    const QString db = "sqlite:" + m_dir.filePath("demo.db");
    const QString missing = "sqlite:" + m_dir.filePath("missing.db");
    const ToolRun created = run({"--database", db, "create", "--demo"});
    ASSERT_EQ(created.exitCode, 0) << created.err.toStdString();

    const ToolCase cases[] = {
        {"a count under its alias",
         {"sql", "select count(*) as N from Department"},
         0,
         "N\n[1-9][0-9]*\n",
         nullptr},
        {"booleans as 1/0",
         {"sql", "select Title, Name from UserInstallDefault where Line = 1"},
         0,
         "Title\tName\n1\tПодготовка компьютера\n",
         nullptr},
        {"Null as nothing, a value bound to :N",
         {"sql", "select DprtName, DprtIdHigher from Department where DprtName = :N", "Склад"},
         0,
         "DprtName\tDprtIdHigher\nСклад\t\n",
         nullptr},
        {"dates and money",
         {"sql",
          "select CmplDateSet, Price from CompleteSet where Price is not null order by IdComponent limit 1"},
         0,
         "CmplDateSet\tPrice\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\t\\d+\\.\\d{4}\n",
         nullptr},
        {"binary data",
         {"sql", "select Programm from ProgramVersion where Version = 'update'"},
         0,
         "Programm\n<0 bytes>\n",
         nullptr},
        {"a tab inside a text", {"sql", "select 'a' || char(9) || 'b' as T"}, 0, "T\na\\\\tb\n", nullptr},
        {"a change without rows",
         {"sql", "update Department set Synonym = Synonym where DprtIdHigher is null"},
         0,
         "",
         "^[1-9][0-9]* rows affected\n$"},
        {"a bad statement", {"sql", "select * from NoSuchTable"}, 1, "", "NoSuchTable"},
        {"a number with an exponent for an integer column",
         {"sql", "update CompleteSet set Warranty = :W", "1e3"},
         1,
         "",
         "целым числом"},
        {"a second demo", {"create", "--demo"}, 1, "", "подразделения"},
        {"an unknown procedure", {"call", "NoSuch;1"}, 1, "", "NoSuch"},
        {"a procedure with rows",
         {"call", "LoadTree;1"},
         0,
         "Caption\tID\tHigher\tKind\tImageType\n(.*\n)+",
         nullptr,
         "LoadTree"},
        {"more values than parameters", {"call", "LoadTree;1", "5"}, 1, "", "LoadTree", "LoadTree"},
        {"an out parameter",
         {"call", "CalcModelName;1", "K120", "1", "0"},
         0,
         "@Name=K120\n",
         nullptr,
         "CalcModelName"},
        // An empty text is no number or bit; NULL is how "no value" is written, where allowed.
        {"an empty text for a bit",
         {"call", "CalcModelName;1", "K120", "", "0"},
         1,
         "",
         "@NO.*напишите NULL",
         "CalcModelName"},
        {"an empty text for a required key",
         {"call", "DeleteCompleteSet;1", ""},
         1,
         "",
         "@CompSet.*обязателен",
         "DeleteCompleteSet"},
        {"an unknown command", {"frobnicate"}, 2, "", "Использование"},
        {"no command", {}, 2, "", "Использование"},
        {"a scale without a number", {"create", "--scale", "many"}, 2, "", "--scale"},
        {"sql without a statement", {"sql"}, 2, "", "Использование"},
    };
    for (const ToolCase &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs && !ProcedureCatalogue::instance().find(QString::fromLatin1(c.needs)))
            continue;
        const ToolRun r = run(QStringList{"--database", db} + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        if (c.out) {
            EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(QString::fromUtf8(c.out)))
                            .match(r.out)
                            .hasMatch())
                << r.out.toStdString();
        }
        if (c.err) {
            EXPECT_TRUE(QRegularExpression(QString::fromUtf8(c.err), QRegularExpression::MultilineOption)
                            .match(r.err)
                            .hasMatch())
                << r.err.toStdString();
        }
    }

    // A query on a file that is not there is refused, and leaves no empty database behind.
    const ToolRun r = run({"--database", missing, "sql", "select 1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.err.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("missing.db")));

    // A password on the command line is visible to every user in the process list: a warning.
    const ToolRun pw =
        run({"--database", "postgresql://velmora:Secret-42@127.0.0.1:1/Velmora", "sql", "select 1"});
    EXPECT_EQ(pw.exitCode, 1);
    EXPECT_TRUE(pw.err.contains("~/.pgpass")) << pw.err.toStdString();
    EXPECT_FALSE(pw.err.contains("Secret-42")) << pw.err.toStdString();
}

// Started with umask 000, the tool still makes its folders and files for its user alone.
TEST_F(AdminToolTest, FilesStayPrivateUnderAnOpenUmask) {
    const QString data = m_dir.filePath("data");
    ASSERT_TRUE(QDir().mkpath(data));
    auto runOpen = [&](const QStringList &args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("VELMORA_DATABASE");
        env.insert("XDG_DATA_HOME", data);
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
        env.insert("HOME", m_dir.path());
        p.setProcessEnvironment(env);
        p.start("sh", QStringList{"-c", "umask 000; exec \"$0\" \"$@\"", m_tool} + args);
        EXPECT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    };
    runOpen({"create", "--demo"});
    const QString pdf = m_dir.filePath("prevention.pdf");
    runOpen({"report", "prevention", "--pdf", pdf});
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    for (const QString &path :
         {data + "/Korvant", data + "/Korvant/Velmora", data + "/Korvant/Velmora/Velmora.db", pdf}) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(QFileInfo::exists(path));
        EXPECT_EQ(QFile::permissions(path) & others, QFileDevice::Permissions());
    }
}

TEST_F(AdminToolTest, CheckTheSchemaVersionBeforeAnythingElse) {
    // Every command that opens the database, on every state it must refuse: the file keeps every
    // byte. An empty file is no database either (create alone makes one of it).
    const QString pdf = m_dir.filePath("report.pdf");
    const QStringList commands[] = {
        {"create"},
        {"create", "--demo"},
        {"create", "--scale", "10"},
        {"call", "LoadTree;1"},
        {"call", "DeleteCompleteSet;1", "1"},
        {"sql", "select count(*) from Department"},
        {"sql", "delete from Department"},
        {"ping"},
        {"ping", "--log"},
        {"scan-domain", "KORVANT"},
        {"report", "prevention", "--pdf", pdf},
        {"publish", "--version", "1.0.0.1", "--program", m_tool, "--updater", m_tool},
    };
    const struct {
        const char *what;
        QStringList statements; // on a current database whose version checks are dropped
        const char *reason;
    } states[] = {
        {"newer", {"UPDATE SchemaVersion SET Version = 99"}, "более новой версией программы"},
        {"negative", {"UPDATE SchemaVersion SET Version = -1"}, "неверный номер версии схемы"},
        {"zero", {"UPDATE SchemaVersion SET Version = 0"}, "неверный номер версии схемы"},
        {"text", {"UPDATE SchemaVersion SET Version = 'abc'"}, "неверный номер версии схемы"},
        {"two rows", {"INSERT INTO SchemaVersion (Version) VALUES (1)"}, "строк: 2"},
        {"no row", {"DELETE FROM SchemaVersion"}, "строк: 0"},
        {"no version table", {"DROP TABLE SchemaVersion"}, "нет номера версии схемы"},
        {"empty file", {}, "пуст"},
    };
    for (const auto &state : states) {
        SCOPED_TRACE(state.what);
        const QString file = m_dir.filePath(QString::fromLatin1(state.what) + ".db");
        if (state.statements.isEmpty()) {
            QFile empty(file);
            ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        } else {
            Connection cn;
            cn.open("sqlite:" + file);
            PrepareDatabase(cn);
            cn.execute(
                "INSERT INTO DomainController (ID, Domain, Controller) VALUES (1, 'KORVANT', '127.0.0.1:1')");
            for (const char *trigger : {"trCheckSchemaVersionIns", "trCheckSchemaVersionUpd"})
                cn.execute(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(trigger));
            for (const QString &st : state.statements)
                cn.execute(st);
        }
        auto hash = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly)
                       ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                       : QByteArray();
        };
        const QByteArray before = hash();
        for (const QStringList &c : commands) {
            if (state.statements.isEmpty() && c.front() == "create")
                continue;
            const ToolRun r = run(QStringList{"--database", "sqlite:" + file} + c);
            EXPECT_EQ(r.exitCode, 1) << c.join(' ').toStdString();
            EXPECT_TRUE(r.err.contains(QString::fromUtf8(state.reason)))
                << c.join(' ').toStdString() << ": " << r.err.toStdString();
            EXPECT_EQ(hash(), before) << c.join(' ').toStdString() << ": the file is untouched";
        }
    }
    EXPECT_FALSE(QFile::exists(pdf));

    // An older database is brought up to date first, then the command runs on it.
    const QString older = m_dir.filePath("older.db");
    {
        Connection cn;
        cn.open("sqlite:" + older);
        Schema::upgradeTo(cn, 1);
        cn.execute("INSERT INTO Department (DprtName) VALUES ('Склад')");
    }
    const ToolRun searched = run({"--database", "sqlite:" + older, "call", "GridSearch;1", "склад"});
    EXPECT_EQ(searched.exitCode, 0) << searched.err.toStdString();
    EXPECT_TRUE(searched.out.contains(QStringLiteral("Склад"))) << searched.out.toStdString();

    // One statement at a time; the procedures listed with their parameters.
    const ToolRun two = run({"--database", "sqlite:" + older, "sql", "select 1; delete from Department"});
    EXPECT_EQ(two.exitCode, 1);
    const ToolRun listed = run({"procedures"});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_TRUE(listed.out.contains(QStringLiteral("DeleteCompleteSet;1\t@CompSet int обязательный\n")))
        << listed.out.toStdString();
}

} // namespace
