#include "data/Connection.h"
#include "data/DriverHandle.h"
#include "data/SqliteFunctions.h"
#include "data/TessalString.h"

#include "data/Errors.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <libpq-fe.h>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>

namespace {

// SQLite: writes with parameters, kept compiled by their text for each connection (by its
// name). The driver would compile each anew on every call, and with it the body of every trigger
// the statement fires. A connection's statements are used by one thread at a time; the lock only
// guards the registry itself.
constexpr qsizetype KeptPerConnection = 200; // past that a connection starts again from none

struct KeptStatements {
    QMutex mutex;
    QHash<QString, QHash<QString, QSqlQuery>> byConnection;
};

KeptStatements &keptStatements() {
    static KeptStatements kept;
    return kept;
}

std::optional<QSqlQuery> keptStatement(const QString &connection, const QString &text) {
    KeptStatements &k = keptStatements();
    QMutexLocker lock(&k.mutex);
    const auto c = k.byConnection.constFind(connection);
    if (c == k.byConnection.constEnd())
        return std::nullopt;
    const auto q = c->constFind(text);
    if (q == c->constEnd())
        return std::nullopt;
    return *q;
}

void keepStatement(const QString &connection, const QString &text, const QSqlQuery &q) {
    KeptStatements &k = keptStatements();
    QMutexLocker lock(&k.mutex);
    QHash<QString, QSqlQuery> &mine = k.byConnection[connection];
    if (mine.size() >= KeptPerConnection)
        mine.clear();
    mine.insert(text, q);
}

void forgetStatement(const QString &connection, const QString &text) {
    KeptStatements &k = keptStatements();
    QMutexLocker lock(&k.mutex);
    const auto c = k.byConnection.find(connection);
    if (c != k.byConnection.end())
        c->remove(text);
}

// Only writes that return no rows are kept: they are what fires the triggers, and they have no
// columns. A kept select whose columns change with the schema (a "*" after a column was added)
// would make Qt's driver read its row past the end of what it set aside.
bool keptWrite(const QString &text) {
    static const QRegularExpression write(QStringLiteral("^\\s*(insert|update|delete)\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression returning(QStringLiteral("\\breturning\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
    return write.match(text).hasMatch() && !returning.match(text).hasMatch();
}

void forgetStatements(const QString &connection) {
    KeptStatements &k = keptStatements();
    QHash<QString, QSqlQuery> gone;
    QMutexLocker lock(&k.mutex);
    gone = k.byConnection.take(connection);
}

// Errors raised by the program's own triggers carry a code in the SQLSTATE form before their text
// ("22003: Warranty: от -32768 до 32767"), so that both engines map them alike.
const QRegularExpression &ownCode() {
    static const QRegularExpression re(QStringLiteral("^([0-9][0-9A-Z]{4}|VL[0-9]{3}): (.*)$"),
                                       QRegularExpression::DotMatchesEverythingOption);
    return re;
}

QString driverText(const QSqlError &e) {
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.text().trimmed();
    return text;
}

bool isLostConnection(const QString &code, const QString &text) {
    if (code.startsWith(u"08") || code == u"57P01" || code == u"57P02" || code == u"57P03")
        return true;
    static const char *const signs[] = {"server closed the connection", "no connection to the server",
                                        "terminating connection",       "could not send data",
                                        "could not receive data",       "connection not open",
                                        "connection to server",         "SSL connection has been closed"};
    for (const char *s : signs)
        if (text.contains(QLatin1String(s), Qt::CaseInsensitive))
            return true;
    return false;
}

const QString Busy = QStringLiteral("База данных занята другим пользователем, повторите позже");
const QString BadLogin = QStringLiteral("Сервер данных не принял имя пользователя или пароль");

// The Russian sentence for an error code, the same on both engines; empty when there is none.
QString sentenceFor(const QString &code) {
    static const QHash<QString, QString> sentences = {
        {QStringLiteral("22003"), QStringLiteral("Число вне допустимого диапазона")},
        {QStringLiteral("22P02"), QStringLiteral("Значение записано в неверном формате")},
        {QStringLiteral("22007"), QStringLiteral("Неверная дата или время")},
        {QStringLiteral("22008"), QStringLiteral("Неверная дата или время")},
        {QStringLiteral("22021"), QStringLiteral("Текст содержит недопустимый символ")},
        {QStringLiteral("54000"), QStringLiteral("Значение превышает ограничения сервера данных")},
        {QStringLiteral("40P01"),
         QStringLiteral(
             "Действие столкнулось с действием другого пользователя (взаимная блокировка) и отменено, "
             "повторите его")},
        {QStringLiteral("40001"),
         QStringLiteral(
             "Действие отменено из-за одновременных изменений другого пользователя, повторите его")},
        {QStringLiteral("55P03"), Busy},
        {QStringLiteral("57014"),
         QStringLiteral("Действие выполнялось дольше допустимого и прервано, повторите его позже")},
        {QStringLiteral("42P01"),
         QStringLiteral("В базе данных нет нужной таблицы: база данных создана не полностью "
                        "или ещё создаётся")},
        {QStringLiteral("42703"), QStringLiteral("В базе данных нет такого столбца")},
        {QStringLiteral("42P07"),
         QStringLiteral("В базе данных уже есть объект с таким именем: её схема не та, "
                        "которую ожидает программа")},
        {QStringLiteral("42601"), QStringLiteral("Ошибка в тексте запроса")},
        {QStringLiteral("42883"), QStringLiteral("Нет такой функции или операции для значений этих типов")},
        {QStringLiteral("42804"), QStringLiteral("Тип значения не подходит")},
        {QStringLiteral("42P18"), QStringLiteral("Тип параметра запроса не определить из текста запроса")},
        {QStringLiteral("28P01"), BadLogin},
        {QStringLiteral("28000"), BadLogin},
        {QStringLiteral("3D000"), QStringLiteral("На сервере данных нет такой базы данных")},
        {QStringLiteral("23503"), QStringLiteral("Запись связана с другими данными, изменение отклонено")},
        {QStringLiteral("23505"), QStringLiteral("Такая запись уже есть")},
        {QStringLiteral("23502"), QStringLiteral("Не заполнено обязательное поле")},
        {QStringLiteral("23514"), QStringLiteral("Значение не допускается")},
        {QStringLiteral("VL001"),
         QStringLiteral("Подразделение нельзя подчинить ему самому или его подчинённому подразделению")},
    };
    return sentences.value(code);
}

} // namespace

QString errorCode(Engine engine, const QSqlError &e) {
    const QString code = e.nativeErrorCode();
    if (engine == Engine::SQLite) {
        if (const auto m = ownCode().match(driverText(e)); m.hasMatch())
            return m.captured(1);
        // SQLite's result codes in the SQLSTATE terms the rest of the program speaks.
        if (code == u"787")
            return QStringLiteral("23503");
        if (code == u"2067" || code == u"1555")
            return QStringLiteral("23505");
        if (code == u"1299")
            return QStringLiteral("23502");
        if (code == u"275")
            return QStringLiteral("23514");
    }
    return code;
}

QString describeError(Engine engine, const QSqlError &e) {
    QString text = driverText(e);
    const QString code = errorCode(engine, e);
    if (const auto m = ownCode().match(text); m.hasMatch() && engine == Engine::SQLite)
        text = m.captured(2);
    QString what;
    if (engine == Engine::PostgreSQL) {
        if (code == u"22001") {
            static const QRegularExpression width(QStringLiteral(R"(\((\d+)\))"));
            const auto m = width.match(text);
            what = m.hasMatch()
                       ? QStringLiteral("Текст длиннее допустимого: не более %1 символов").arg(m.captured(1))
                       : QStringLiteral("Текст длиннее допустимого");
        } else if (code.startsWith(u"28") || text.contains(u"password authentication failed") ||
                   text.contains(u"no password supplied")) {
            what = BadLogin;
        } else if (text.contains(u"does not exist") && text.contains(u"database \"")) {
            what = sentenceFor(QStringLiteral("3D000"));
        } else if (text.contains(u"could not connect") || text.contains(u"could not translate host name") ||
                   (text.contains(u"connection to server") && text.contains(u"failed:"))) {
            // libpq's words for a connection that was never made, unlike one that broke.
            what = QStringLiteral("Не удалось соединиться с сервером данных");
        } else if (isLostConnection(code, text) || e.type() == QSqlError::ConnectionError) {
            what = QStringLiteral("Связь с сервером данных потеряна");
        }
    } else {
        if (text.startsWith(QStringLiteral("CHECK constraint failed: ")) &&
            text.contains(QStringLiteral("символ"))) {
            // Width checks are named "<column>: не более N символов".
            what = QStringLiteral("Текст длиннее допустимого: ") + text.mid(25);
        } else if (code == u"5" || code == u"6" || code == u"517" || code == u"261" || code == u"262") {
            what = Busy;
        } else if (code == u"26" || code == u"11") {
            what = QStringLiteral("Файл не является базой данных или повреждён");
        } else if (code == u"14" || text.contains(u"unable to open database file")) {
            what = QStringLiteral("Не удаётся открыть файл базы данных: нет такой папки или нет прав на неё");
        } else if (text.startsWith(u"no such table")) {
            what = sentenceFor(QStringLiteral("42P01"));
        } else if (text.startsWith(u"no such column") || text.contains(u"has no column named")) {
            what = sentenceFor(QStringLiteral("42703"));
        } else if (text.contains(u"already exists")) {
            what = sentenceFor(QStringLiteral("42P07"));
        } else if (text.contains(u"syntax error") || text.startsWith(u"incomplete input") ||
                   text.startsWith(u"unrecognized token")) {
            what = sentenceFor(QStringLiteral("42601"));
        } else if (text.contains(QStringLiteral("FOREIGN KEY constraint failed"))) {
            what = sentenceFor(QStringLiteral("23503"));
        }
    }
    if (what.isEmpty())
        what = sentenceFor(code);
    // The server may quote a whole value in its text ("invalid input syntax for type integer: ...").
    constexpr int MaxText = 300;
    if (text.size() > MaxText)
        text = text.left(MaxText) + QStringLiteral("…");
    if (what.isEmpty())
        return text;
    return what + QStringLiteral("\n(") + text + u')';
}

QString redactedUrl(const QString &url) {
    // scheme://user:password@host -> scheme://user:***@host; the password may hold any character
    // but "@" and "/".
    static const QRegularExpression re(QStringLiteral("^(\\s*[A-Za-z]+://[^/@:]*:)[^@/]*@"));
    QString out = url;
    out.replace(re, QStringLiteral("\\1***@"));
    return out;
}

namespace {

template <typename Name> int columnIndex(const QVector<ColumnInfo> &columns, Name column) {
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].name.compare(column, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

int ResultSet::indexOf(const QString &column) const {
    return columnIndex(columns, column);
}

int ResultSet::indexOf(QLatin1StringView column) const {
    return columnIndex(columns, column);
}

void ResultSet::sortByText(int textColumn, int keyColumn) {
    if (textColumn < 0)
        return;
    std::vector<QString> keys;
    keys.reserve(rows.size());
    for (const auto &r : rows)
        keys.push_back(r[textColumn].toString());
    std::vector<size_t> idx(rows.size());
    std::iota(idx.begin(), idx.end(), size_t(0));
    std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
        if (const int c = CompareText(keys[a], keys[b]); c != 0)
            return c < 0;
        return keyColumn >= 0 && rows[a][keyColumn].toLongLong() < rows[b][keyColumn].toLongLong();
    });
    std::vector<QVector<QVariant>> sorted;
    sorted.reserve(idx.size());
    for (size_t i : idx)
        sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
}

void ResultSet::sortByText(const QString &textColumn, const QString &keyColumn) {
    sortByText(indexOf(textColumn), keyColumn.isEmpty() ? -1 : indexOf(keyColumn));
}

QVariant ResultSet::value(size_t row, const QString &column) const {
    const int i = indexOf(column);
    return i < 0 || row >= rows.size() ? QVariant() : rows[row][i];
}

QVariant ResultSet::value(size_t row, QLatin1StringView column) const {
    const int i = indexOf(column);
    return i < 0 || row >= rows.size() ? QVariant() : rows[row][i];
}

DatabaseUrl DatabaseUrl::parse(const QString &text) {
    DatabaseUrl u;
    const QString t = text.trimmed();
    if (t.startsWith(QStringLiteral("sqlite:"), Qt::CaseInsensitive)) {
        u.engine = Engine::SQLite;
        u.path = t.mid(7);
        if (u.path.startsWith(QStringLiteral("//")))
            u.path = u.path.mid(2);
        if (u.path.isEmpty())
            throw AppError(QStringLiteral("Не указан файл базы данных в адресе %1")
                               .arg(quoteInput(redactedUrl(text), 80)));
        return u;
    }
    if (t.startsWith(QStringLiteral("postgresql://"), Qt::CaseInsensitive) ||
        t.startsWith(QStringLiteral("postgres://"), Qt::CaseInsensitive)) {
        const QUrl url(t);
        u.engine = Engine::PostgreSQL;
        u.host = url.host();
        u.port = url.port(5432);
        u.user = url.userName();
        u.password = url.password();
        u.name = url.path().mid(1);
        if (!url.isValid() || u.host.isEmpty() || u.name.isEmpty())
            throw AppError(
                QStringLiteral("Неверный адрес базы данных %1").arg(quoteInput(redactedUrl(text), 80)));
        return u;
    }
    throw AppError(QStringLiteral("Неверный адрес базы данных %1: ожидается sqlite:<файл> или "
                                  "postgresql://сервер/база")
                       .arg(quoteInput(redactedUrl(text), 80)));
}

QString DatabaseUrl::toString() const {
    if (engine == Engine::SQLite)
        return QStringLiteral("sqlite:") + path;
    QString auth = user.isEmpty() ? QString() : user + u'@';
    return QStringLiteral("postgresql://%1%2:%3/%4").arg(auth, host).arg(port).arg(name);
}

void protectDatabaseFile(const QString &path) {
    // The file keeps the users' passwords: readable by its owner only. A folder made for it here is
    // the owner's alone too; a folder that already exists is left as its owner set it. SQLite gives
    // its journal files the mode of the database file.
    if (path.isEmpty() || path.startsWith(u':') || path.startsWith(QStringLiteral("file:")))
        return;
    constexpr QFile::Permissions OwnerOnly = QFile::ReadOwner | QFile::WriteOwner;
    const QFileInfo file(path);
    if (!file.exists()) {
        const QString dir = file.absolutePath();
        if (!QFileInfo::exists(dir) && QDir().mkpath(dir))
            QFile::setPermissions(dir, OwnerOnly | QFile::ExeOwner);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            f.close();
        QFile::setPermissions(path, OwnerOnly);
        return;
    }
    constexpr QFile::Permissions Others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    if (file.isFile() && (file.permissions() & Others))
        QFile::setPermissions(path, file.permissions() & ~Others);
}

Connection::Connection() {
    static QAtomicInt counter;
    m_name = QStringLiteral("velmora-%1").arg(counter.fetchAndAddRelaxed(1));
}

Connection::~Connection() {
    close();
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase Connection::database() const {
    return QSqlDatabase::database(m_name, false);
}

bool Connection::isOpen() const {
    return database().isOpen();
}

void Connection::open(const QString &text) {
    close();
    m_url = DatabaseUrl::parse(text);
    QSqlDatabase::removeDatabase(m_name);
    QSqlDatabase db;
    if (m_url.engine == Engine::SQLite) {
        if (QFileInfo(m_url.path).isDir())
            throw DatabaseError(
                QStringLiteral("Вместо файла базы данных указана папка %1: укажите файл в ней")
                    .arg(quoteInput(m_url.path, 200)),
                QString(), QStringLiteral("14"));
        protectDatabaseFile(m_url.path);
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(m_url.path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(WaitSeconds * 1000));
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        db.setHostName(m_url.host);
        db.setPort(m_url.port);
        db.setDatabaseName(m_url.name);
        if (!m_url.user.isEmpty())
            db.setUserName(m_url.user);
        if (!m_url.password.isEmpty())
            db.setPassword(m_url.password);
        db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(TimeoutSeconds));
    }
    if (!db.open())
        throw DatabaseError(describeError(m_url.engine, db.lastError()), QString(),
                            errorCode(m_url.engine, db.lastError()));
    try {
        if (m_url.engine == Engine::SQLite) {
            // A file that is not a database opens without complaint; the first statement tells.
            execute(QStringLiteral("PRAGMA foreign_keys = ON"));
            // SQLite keeps 2 MB of pages by default: less than one history of a device reads from
            // a journal of a million entries with the names its entries need, so that each history
            // read the same pages from the file again.
            execute(QStringLiteral("PRAGMA cache_size = -16384"));
            InstallSqliteFunctions(db);
            query(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        } else {
            execute(QStringLiteral("SET client_min_messages = warning"));
            // Without a limit a statement waits for another connection's lock for as long as that
            // one holds it: a plain insert behind a bulk load waited with no word.
            setWaitLimit(WaitSeconds);
        }
        m_personTable = false;
        applyPerson();
    } catch (...) {
        close();
        throw;
    }
    m_depth = 0;
}

void Connection::setWaitLimit(int seconds) {
    if (m_url.engine == Engine::SQLite)
        execute(QStringLiteral("PRAGMA busy_timeout = %1").arg(qint64(seconds) * 1000));
    else
        execute(QStringLiteral("SET lock_timeout = %1").arg(qint64(seconds) * 1000));
}

void Connection::setPerson(const QString &person) {
    m_person = person;
    if (isOpen())
        applyPerson();
}

void Connection::applyPerson() {
    if (m_url.engine == Engine::PostgreSQL)
        query(QStringLiteral("SELECT set_config('velmora.person', :P, false)"),
              {{QStringLiteral("P"), m_person}});
}

// Inside the writing transaction just begun on SQLite.
void Connection::writePerson() {
    m_personWritten = false;
    if (m_person.isEmpty())
        return;
    if (!m_personTable)
        m_personTable = scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                                              "name = 'JournalPerson'"))
                            .toInt() > 0;
    if (!m_personTable)
        return;
    execute(QStringLiteral("INSERT OR REPLACE INTO JournalPerson (ID, Person) VALUES (1, :P)"),
            {{QStringLiteral("P"), m_person}});
    m_personWritten = true;
}

void Connection::close() {
    m_beginDeferred = false;
    forgetStatements(m_name);
    QSqlDatabase db = database();
    if (db.isValid() && db.isOpen())
        db.close();
    m_depth = 0;
}

namespace {

QVariantList valuesFor(const PreparedSql &sql, const QVariantMap &params) {
    QVariantList out;
    out.reserve(sql.markNames.size());
    for (const QString &name : sql.markNames) {
        auto it = params.constFind(name);
        if (it == params.constEnd()) {
            bool found = false;
            for (auto j = params.constBegin(); j != params.constEnd(); ++j)
                if (j.key().compare(name, Qt::CaseInsensitive) == 0) {
                    out << j.value();
                    found = true;
                    break;
                }
            if (!found)
                out << QVariant();
        } else {
            out << *it;
        }
    }
    return out;
}

QVariantList positionalValues(const PreparedSql &sql, const QVariantList &values) {
    const QStringList names = sql.uniqueNames();
    QVariantMap map;
    for (int i = 0; i < names.size(); ++i)
        map.insert(names[i], i < values.size() ? values[i] : QVariant());
    return valuesFor(sql, map);
}

// Whether a value as the driver returned it is one of that type, with nothing lost in reading it.
bool readsAs(FieldType type, const QVariant &raw) {
    if (raw.isNull() || !raw.isValid())
        return true;
    const int id = raw.typeId();
    switch (type) {
    case FieldType::Boolean:
        if (id == QMetaType::Bool)
            return true;
        if (id == QMetaType::LongLong || id == QMetaType::Int || id == QMetaType::Double) {
            const double d = raw.toDouble();
            return d == 0 || d == 1;
        }
        if (id == QMetaType::QString) {
            const QString s = raw.toString();
            return s == u"0" || s == u"1" || s.compare(u"true", Qt::CaseInsensitive) == 0 ||
                   s.compare(u"false", Qt::CaseInsensitive) == 0;
        }
        return false;
    case FieldType::DateTime:
        return normalizeValue(type, raw).typeId() == QMetaType::QDateTime;
    case FieldType::Money: {
        bool ok = false;
        Money::toUnits(raw, &ok);
        return ok;
    }
    default:
        return true;
    }
}

// A result column described by its name (the program's columns by that name lend their type and
// width) and by the type the driver read its values as, which is trusted over the name.
ColumnInfo describeColumn(const QString &name, int metaType) {
    ColumnInfo c;
    if (const ColumnInfo *known = SchemaInfo::instance().anyColumn(name)) {
        c = *known;
        c.identity = false;
        c.guessed = true;
    } else {
        c.name = name;
    }
    switch (metaType) {
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        c.type = FieldType::DateTime;
        c.guessed = false;
        break;
    case QMetaType::Bool:
        c.type = FieldType::Boolean;
        c.guessed = false;
        break;
    case QMetaType::QByteArray:
        c.type = FieldType::Blob;
        c.guessed = false;
        break;
    default:
        break;
    }
    return c;
}

// Dates, flags and amounts read as the program keeps them, once all rows are in.
void normalizeColumns(ResultSet &rs) {
    const int n = int(rs.columns.size());
    // Only conversions that cannot misread a value of another column of the same name.
    QVector<bool> convert(n);
    for (int i = 0; i < n; ++i) {
        const FieldType t = rs.columns[i].type;
        convert[i] = t == FieldType::DateTime || t == FieldType::Boolean || t == FieldType::Money;
    }
    // A type taken from a column of the same name in another table holds only while every value
    // reads as that type: a text read as a flag would become "false", and a write by that value
    // would then miss the row or change nothing.
    for (int i = 0; i < n; ++i) {
        ColumnInfo &c = rs.columns[i];
        if (!convert[i] || !c.guessed)
            continue;
        const bool fits = std::all_of(rs.rows.begin(), rs.rows.end(),
                                      [&](const QVector<QVariant> &row) { return readsAs(c.type, row[i]); });
        if (!fits) {
            c.type = FieldType::Unknown;
            c.size = 0;
            convert[i] = false;
        }
    }
    if (std::none_of(convert.begin(), convert.end(), [](bool b) { return b; }))
        return;
    for (QVector<QVariant> &row : rs.rows)
        for (int i = 0; i < n; ++i)
            if (convert[i])
                row[i] = normalizeValue(rs.columns[i].type, row[i]);
}

// ---- PostgreSQL through libpq ----------------------------------------------------------------

// Type OIDs of PostgreSQL's built-in types (pg_type.dat).
enum PgType : Oid {
    PgBool = 16,
    PgBytea = 17,
    PgInt8 = 20,
    PgInt2 = 21,
    PgInt4 = 23,
    PgOid = 26,
    PgFloat4 = 700,
    PgFloat8 = 701,
    PgDate = 1082,
    PgTime = 1083,
    PgTimestamp = 1114,
    PgTimestampTz = 1184,
    PgNumeric = 1700,
};

int metaTypeOf(Oid type) {
    switch (type) {
    case PgBool:
        return QMetaType::Bool;
    case PgInt8:
        return QMetaType::LongLong;
    case PgInt2:
    case PgInt4:
    case PgOid:
        return QMetaType::Int;
    case PgFloat4:
    case PgFloat8:
        return QMetaType::Double;
    case PgDate:
        return QMetaType::QDate;
    case PgTime:
        return QMetaType::QTime;
    case PgTimestamp:
    case PgTimestampTz:
        return QMetaType::QDateTime;
    case PgBytea:
        return QMetaType::QByteArray;
    default: // numeric is read as its text, with every digit
        return QMetaType::QString;
    }
}

int digitsAt(const char *s, int from, int count) {
    int n = 0;
    for (int i = from; i < from + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        n = n * 10 + (s[i] - '0');
    }
    return n;
}

// "2024-05-01 10:20:30" as the server writes a timestamp(0) in the ISO style, read without the
// general parser; anything else (fractions, a zone, infinity) by it.
QDateTime pgDateTime(const char *s, int length) {
    if (length == 19 && s[4] == '-' && s[7] == '-' && s[10] == ' ' && s[13] == ':' && s[16] == ':') {
        const QDate d(digitsAt(s, 0, 4), digitsAt(s, 5, 2), digitsAt(s, 8, 2));
        const QTime t(digitsAt(s, 11, 2), digitsAt(s, 14, 2), digitsAt(s, 17, 2));
        if (d.isValid() && t.isValid())
            return QDateTime(d, t);
    }
    QString text = QString::fromLatin1(s, length);
    if (text.size() > 10 && text[10] == u' ')
        text[10] = u'T';
    // "+03" as the server writes an offset, "+03:00" as ISO 8601 wants it.
    if (text.size() > 3 && (text[text.size() - 3] == u'+' || text[text.size() - 3] == u'-') &&
        text.size() > 19)
        text += QStringLiteral(":00");
    return QDateTime::fromString(text, Qt::ISODateWithMs).toLocalTime();
}

QVariant pgValue(const PGresult *r, int row, int column, int metaType) {
    if (PQgetisnull(r, row, column))
        return QVariant();
    const char *s = PQgetvalue(r, row, column);
    const int length = PQgetlength(r, row, column);
    switch (metaType) {
    case QMetaType::Bool:
        return s[0] == 't';
    case QMetaType::Int:
        return QByteArrayView(s, length).toInt();
    case QMetaType::LongLong:
        return QByteArrayView(s, length).toLongLong();
    case QMetaType::Double: {
        bool ok = false;
        const double d = QByteArrayView(s, length).toDouble(&ok);
        if (ok)
            return d;
        if (qstrcmp(s, "NaN") == 0)
            return qQNaN();
        return qstrcmp(s, "-Infinity") == 0 ? -qInf() : qInf();
    }
    case QMetaType::QDate:
        return QDate::fromString(QString::fromLatin1(s, length), Qt::ISODate);
    case QMetaType::QTime:
        return QTime::fromString(QString::fromLatin1(s, length), Qt::ISODateWithMs);
    case QMetaType::QDateTime:
        return pgDateTime(s, length);
    case QMetaType::QByteArray: {
        size_t size = 0;
        unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(s), &size);
        QByteArray out(reinterpret_cast<const char *>(bytes), qsizetype(size));
        PQfreemem(bytes);
        return out;
    }
    default:
        return QString::fromUtf8(s, length);
    }
}

// A value as the text PostgreSQL's input function of the parameter's type reads; the server finds
// the type from where the parameter stands, as for a literal written in its place.
QByteArray pgText(const QVariant &v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (qIsNaN(d))
            return QByteArrayLiteral("NaN");
        if (qIsInf(d))
            return d < 0 ? QByteArrayLiteral("-Infinity") : QByteArrayLiteral("Infinity");
        return QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::QTime:
        return v.toTime().toString(Qt::ISODateWithMs).toLatin1();
    default:
        return v.toString().toUtf8();
    }
}

struct PgResultDeleter {
    void operator()(PGresult *r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

} // namespace

QSqlError postgresError(PGconn *conn, const PGresult *r, const QVariantList &values) {
    const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const char *primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    QString text = QString::fromUtf8(primary ? primary
                                     : r     ? PQresultErrorMessage(r)
                                             : PQerrorMessage(conn))
                       .trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    for (const QVariant &v : values) {
        if (v.isNull() || v.typeId() == QMetaType::QByteArray)
            continue;
        const QString shown = u'"' + v.toString() + u'"';
        if (shown.size() > 2)
            text.replace(shown, QStringLiteral("\"…\""));
    }
    return QSqlError(QString(), text,
                     PQstatus(conn) == CONNECTION_OK ? QSqlError::StatementError : QSqlError::ConnectionError,
                     QString::fromLatin1(state ? state : ""));
}

namespace {

// A statement that only reads rows as of its own start: a SELECT (or WITH) that neither locks
// rows nor writes, takes a transaction's lock or sets a value for the transaction.
bool plainRead(const QString &sql) {
    static const QRegularExpression reads(QStringLiteral("^\\s*(select|with)\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression acts(
        QStringLiteral("\\b(for\\s+(update|share|no\\s+key|key)|insert|update|delete|merge|into|"
                       "set_config|nextval|setval)\\b|_xact_"),
        QRegularExpression::CaseInsensitiveOption);
    return reads.match(sql).hasMatch() && !acts.match(sql).hasMatch();
}

} // namespace

pg_conn *Connection::pgConnection() const {
    if (m_url.engine != Engine::PostgreSQL)
        return nullptr;
    return DriverHandle<PGconn>(database(), "pg_conn*");
}

PreparedSql Connection::prepared(const QString &sql) const {
    return prepareSql(sql, m_url.engine,
                      m_url.engine == Engine::PostgreSQL ? MarkStyle::Numbered : MarkStyle::Question);
}

StatementResult Connection::perform(const PreparedSql &sql, const QVariantList &values,
                                    const QString &original) const {
    if (!isOpen())
        throw DatabaseError(QStringLiteral("Нет соединения с базой данных"), original);
    // PostgreSQL cannot keep a NUL in a text at all; SQLite would store it whole but count its
    // length only up to the NUL. Neither engine keeps such a text as written: refuse it on both.
    for (const QVariant &v : values)
        if (v.typeId() == QMetaType::QString && v.toString().contains(QChar(0)))
            throw DatabaseError(QStringLiteral("Текст содержит недопустимый символ с кодом 0"), original,
                                QStringLiteral("22021"));
    if (m_url.engine == Engine::PostgreSQL) {
        if (m_beginDeferred && !plainRead(sql.text))
            beginDeferred();
        if (pg_conn *conn = pgConnection())
            return runPostgres(conn, sql, values, original);
        throw DatabaseError(QStringLiteral("Нет соединения с базой данных"), original);
    }
    // A write outside a transaction on SQLite gets one of its own, so that the journal learns
    // who wrote (setPerson).
    static const QRegularExpression writes(QStringLiteral("^\\s*(insert|update|delete|replace)\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (m_depth == 0 && !m_person.isEmpty() && writes.match(sql.text).hasMatch()) {
        Connection &self = const_cast<Connection &>(*this); // the statement's own transaction
        Transaction tx(self);
        StatementResult r = runSqlite(sql, values, original);
        tx.commit();
        return r;
    }
    return runSqlite(sql, values, original);
}

StatementResult Connection::runSqlite(const PreparedSql &sql, const QVariantList &values,
                                      const QString &original) const {
    const bool plain = values.isEmpty() && sql.markNames.isEmpty();
    const bool keepable = !plain && keptWrite(sql.text);
    std::optional<QSqlQuery> found = keepable ? keptStatement(m_name, sql.text) : std::nullopt;
    bool kept = found.has_value();
    QSqlQuery q = kept ? std::move(*found) : QSqlQuery(database());
    bool ok;
    if (plain) {
        q.setForwardOnly(true);
        ok = q.exec(sql.text);
    } else {
        ok = kept;
        if (!kept) {
            q.setForwardOnly(true);
            ok = q.prepare(sql.text);
            if (ok && keepable) {
                keepStatement(m_name, sql.text, q);
                kept = true;
            }
        }
        if (ok) {
            for (qsizetype i = 0; i < values.size(); ++i)
                q.bindValue(int(i), bindableValue(values[i]));
            ok = q.exec();
        }
    }
    // A kept statement is reset after each use, so that it holds no lock on the file meanwhile.
    auto release = qScopeGuard([&] {
        if (kept)
            q.finish();
    });
    if (!ok) {
        const QSqlError error = q.lastError();
        if (kept) { // compiled anew next time rather than carrying its failure along
            q.finish();
            kept = false;
            forgetStatement(m_name, sql.text);
        }
        throw DatabaseError(describeError(m_url.engine, error), original, errorCode(m_url.engine, error));
    }
    StatementResult out;
    out.returnsRows = q.isSelect();
    if (!out.returnsRows) {
        out.rowsAffected = q.numRowsAffected();
        return out;
    }
    ResultSet &rs = out.rows;
    const QSqlRecord rec = q.record();
    const int n = rec.count();
    rs.columns.resize(n);
    for (int i = 0; i < n; ++i)
        rs.columns[i] = describeColumn(rec.fieldName(i), rec.field(i).metaType().id());
    while (q.next()) {
        QVector<QVariant> row(n);
        for (int i = 0; i < n; ++i) {
            QVariant v = q.value(i);
            if (v.isNull())
                v = QVariant();
            row[i] = std::move(v);
        }
        rs.rows.push_back(std::move(row));
    }
    normalizeColumns(rs);
    return out;
}

StatementResult Connection::runPostgres(pg_conn *conn, const PreparedSql &sql, const QVariantList &values,
                                        const QString &original) const {
    const QByteArray text = sql.text.toUtf8();
    PgResult result;
    if (values.isEmpty() && sql.markNames.isEmpty()) {
        // The simple protocol: a text of several statements (a schema step) runs whole.
        result.reset(PQexec(conn, text.constData()));
    } else {
        const int n = int(values.size());
        std::vector<QByteArray> buffers(static_cast<size_t>(n));
        std::vector<const char *> data(size_t(n), nullptr);
        std::vector<int> lengths(size_t(n), 0), formats(size_t(n), 0);
        std::vector<Oid> types(size_t(n), 0); // 0: the server infers the type from the statement
        for (int i = 0; i < n; ++i) {
            const QVariant v = bindableValue(values[i]);
            if (!v.isValid())
                continue;
            const size_t k = size_t(i);
            if (v.typeId() == QMetaType::QByteArray) {
                // Bytes as they are: a program image is sent once, not doubled as hexadecimal text.
                buffers[k] = v.toByteArray();
                formats[k] = 1;
                types[k] = PgBytea;
            } else {
                buffers[k] = pgText(v);
            }
            data[k] = buffers[k].constData();
            lengths[k] = int(buffers[k].size());
        }
        result.reset(PQexecParams(conn, text.constData(), n, types.data(), data.data(), lengths.data(),
                                  formats.data(), 0));
    }
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    StatementResult out;
    switch (status) {
    case PGRES_COMMAND_OK:
    case PGRES_EMPTY_QUERY:
        out.rowsAffected = QByteArrayView(PQcmdTuples(result.get())).toInt();
        return out;
    case PGRES_TUPLES_OK:
        break;
    default: {
        const QSqlError error = postgresError(conn, result.get(), values);
        throw DatabaseError(describeError(Engine::PostgreSQL, error), original,
                            errorCode(Engine::PostgreSQL, error));
    }
    }
    out.returnsRows = true;
    PGresult *r = result.get();
    const int n = PQnfields(r);
    const int count = PQntuples(r);
    out.rowsAffected = *PQcmdTuples(r) ? QByteArrayView(PQcmdTuples(r)).toInt() : count;
    ResultSet &rs = out.rows;
    rs.columns.resize(n);
    QVector<int> metaTypes(n);
    for (int i = 0; i < n; ++i) {
        metaTypes[i] = metaTypeOf(PQftype(r, i));
        rs.columns[i] = describeColumn(QString::fromUtf8(PQfname(r, i)), metaTypes[i]);
    }
    rs.rows.reserve(size_t(count));
    for (int row = 0; row < count; ++row) {
        QVector<QVariant> values(n);
        for (int i = 0; i < n; ++i)
            values[i] = pgValue(r, row, i, metaTypes[i]);
        rs.rows.push_back(std::move(values));
    }
    normalizeColumns(rs);
    return out;
}

ResultSet Connection::query(const QString &sql, const QVariantMap &params) const {
    const PreparedSql p = prepared(sql);
    return perform(p, valuesFor(p, params), sql).rows;
}

ResultSet Connection::queryPositional(const QString &sql, const QVariantList &values) const {
    const PreparedSql p = prepared(sql);
    return perform(p, positionalValues(p, values), sql).rows;
}

int Connection::execute(const QString &sql, const QVariantMap &params) const {
    const PreparedSql p = prepared(sql);
    return perform(p, valuesFor(p, params), sql).rowsAffected;
}

StatementResult Connection::executePositional(const QString &sql, const QVariantList &values) const {
    const PreparedSql p = prepared(sql);
    return perform(p, positionalValues(p, values), sql);
}

QVariant Connection::scalar(const QString &sql, const QVariantMap &params) const {
    const ResultSet rs = query(sql, params);
    return rs.rows.empty() || rs.columns.isEmpty() ? QVariant() : rs.rows.front().front();
}

namespace {
std::atomic<quint64> writesCommitted{0};
}

void Connection::beginDeferred() const {
    m_beginDeferred = false;
    QSqlDatabase db = database();
    if (!db.transaction())
        throw DatabaseError(describeError(m_url.engine, db.lastError()), QString(),
                            errorCode(m_url.engine, db.lastError()));
}

void Connection::begin(TxMode mode) {
    if (m_depth++ > 0)
        return;
    m_rollbackOnly = false;
    m_writing = mode == TxMode::Write;
    m_beginDeferred = false;
    if (m_url.engine == Engine::PostgreSQL && mode == TxMode::Read) {
        m_beginDeferred = true;
        return;
    }
    QSqlDatabase db = database();
    if (m_url.engine == Engine::SQLite && mode == TxMode::Write) {
        // The driver's transaction() says BEGIN (deferred): a reader that later writes may then be
        // refused at once when another connection writes, without waiting.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            m_depth = 0;
            throw DatabaseError(describeError(m_url.engine, q.lastError()), QStringLiteral("BEGIN IMMEDIATE"),
                                errorCode(m_url.engine, q.lastError()));
        }
        try {
            writePerson();
        } catch (...) {
            database().rollback();
            m_depth = 0;
            throw;
        }
        return;
    }
    if (!db.transaction()) {
        m_depth = 0;
        throw DatabaseError(describeError(m_url.engine, db.lastError()), QString(),
                            errorCode(m_url.engine, db.lastError()));
    }
}

void Connection::commit() {
    if (m_depth <= 0)
        return;
    if (--m_depth > 0)
        return;
    if (std::exchange(m_beginDeferred, false)) { // read only plain rows: nothing to end
        if (m_rollbackOnly)
            throw DatabaseError(QStringLiteral("Изменения отменены из-за ошибки"));
        return;
    }
    if (m_rollbackOnly) {
        database().rollback();
        m_personWritten = false;
        throw DatabaseError(QStringLiteral("Изменения отменены из-за ошибки"));
    }
    if (std::exchange(m_personWritten, false)) {
        ++m_depth; // still inside the transaction while the person is cleared
        try {
            // With a parameter, so that the statement is kept compiled like the one that wrote it.
            execute(QStringLiteral("DELETE FROM JournalPerson WHERE ID = :I"), {{QStringLiteral("I"), 1}});
        } catch (...) {
            m_depth = 0;
            database().rollback();
            throw;
        }
        --m_depth;
    }
    // SQLite's COMMIT through a statement of our own: the driver's commit() reports a failure
    // without SQLite's code (a reader holding the file: "database is locked").
    QSqlError error;
    if (m_url.engine == Engine::SQLite) {
        QSqlQuery q(database());
        if (!q.exec(QStringLiteral("COMMIT")))
            error = q.lastError();
    } else if (!database().commit()) {
        error = database().lastError();
    }
    if (error.isValid()) {
        database().rollback();
        throw DatabaseError(describeError(m_url.engine, error), QString(), errorCode(m_url.engine, error));
    }
    if (m_writing)
        ++writesCommitted;
}

quint64 Connection::committedWrites() {
    return writesCommitted.load();
}

void Connection::rollback() {
    if (m_depth <= 0)
        return;
    if (--m_depth > 0) {
        m_rollbackOnly = true; // the outermost scope must not commit half of the work
        return;
    }
    if (std::exchange(m_beginDeferred, false)) {
        m_rollbackOnly = false;
        return;
    }
    database().rollback();
    m_rollbackOnly = false;
    m_personWritten = false;
}

BulkWaitLimit::~BulkWaitLimit() {
    try {
        if (m_cn.isOpen() && !m_cn.inTransaction())
            m_cn.setWaitLimit(Connection::WaitSeconds);
    } catch (const AppError &) {
        // A connection that broke meanwhile keeps nothing to restore.
    }
}

Transaction::~Transaction() {
    if (!m_done)
        m_cn.rollback();
}

void Transaction::commit() {
    m_done = true;
    m_cn.commit();
}
