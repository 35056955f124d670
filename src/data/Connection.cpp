#include "Connection.h"
#include "SqliteFunctions.h"
#include "TessalString.h"

#include "Errors.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <numeric>

namespace {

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
        } else if (isLostConnection(code, text) || e.type() == QSqlError::ConnectionError) {
            what = QStringLiteral("Связь с сервером данных потеряна");
        }
    } else {
        if (text.startsWith(QStringLiteral("CHECK constraint failed: ")) &&
            text.contains(QStringLiteral("символ"))) {
            // Width checks are named "<column>: не более N символов".
            what = QStringLiteral("Текст длиннее допустимого: ") + text.mid(25);
        } else if (code == u"5" || code == u"6" || code == u"517" || code == u"261" || code == u"262") {
            what = QStringLiteral("База данных занята другим пользователем, повторите позже");
        } else if (code == u"26" || code == u"11") {
            what = QStringLiteral("Файл не является базой данных или повреждён");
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
        protectDatabaseFile(m_url.path);
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(m_url.path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(TimeoutSeconds * 1000));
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
            InstallSqliteFunctions(db);
            query(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        } else {
            execute(QStringLiteral("SET client_min_messages = warning"));
        }
    } catch (...) {
        close();
        throw;
    }
    m_depth = 0;
}

void Connection::close() {
    QSqlDatabase db = database();
    if (db.isValid() && db.isOpen())
        db.close();
    m_depth = 0;
}

QSqlQuery Connection::run(const PreparedSql &sql, const QVariantList &values, const QString &original) const {
    QSqlDatabase db = database();
    if (!db.isOpen())
        throw DatabaseError(QStringLiteral("Нет соединения с базой данных"), original);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (m_url.engine == Engine::PostgreSQL)
        q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    // PostgreSQL's driver writes a text into the statement as a C string, which a NUL would cut
    // short; SQLite would store it whole but count its length only up to the NUL. Neither engine
    // keeps such a text as written: refuse it on both.
    for (const QVariant &v : values)
        if (v.typeId() == QMetaType::QString && v.toString().contains(QChar(0)))
            throw DatabaseError(QStringLiteral("Текст содержит недопустимый символ с кодом 0"), original,
                                QStringLiteral("22021"));
    bool ok;
    if (values.isEmpty() && sql.markNames.isEmpty()) {
        ok = q.exec(sql.text);
    } else {
        ok = q.prepare(sql.text);
        if (ok) {
            for (const QVariant &v : values)
                q.addBindValue(bindableValue(v));
            ok = q.exec();
        }
    }
    if (!ok)
        throw DatabaseError(describeError(m_url.engine, q.lastError()), original,
                            errorCode(m_url.engine, q.lastError()));
    return q;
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

} // namespace

ResultSet Connection::fetch(QSqlQuery &q) const {
    ResultSet rs;
    const QSqlRecord rec = q.record();
    const int n = rec.count();
    rs.columns.resize(n);
    for (int i = 0; i < n; ++i) {
        const QString name = rec.fieldName(i);
        ColumnInfo c;
        if (const ColumnInfo *known = SchemaInfo::instance().anyColumn(name)) {
            c = *known;
            c.identity = false;
            c.guessed = true;
        } else {
            c.name = name;
        }
        // Types the driver knows itself are trusted over the name.
        switch (rec.field(i).metaType().id()) {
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
        rs.columns[i] = c;
    }
    // Only conversions that cannot misread a value of another column of the same name.
    QVector<bool> convert(n);
    for (int i = 0; i < n; ++i) {
        const FieldType t = rs.columns[i].type;
        convert[i] = t == FieldType::DateTime || t == FieldType::Boolean || t == FieldType::Money;
    }
    while (q.next()) {
        QVector<QVariant> row(n);
        for (int i = 0; i < n; ++i) {
            QVariant v = q.value(i);
            if (v.isNull())
                v = QVariant();
            row[i] = v;
        }
        rs.rows.push_back(std::move(row));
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
    for (QVector<QVariant> &row : rs.rows)
        for (int i = 0; i < n; ++i)
            if (convert[i])
                row[i] = normalizeValue(rs.columns[i].type, row[i]);
    return rs;
}

ResultSet Connection::query(const QString &sql, const QVariantMap &params) const {
    const PreparedSql p = prepareSql(sql, m_url.engine);
    QSqlQuery q = run(p, valuesFor(p, params), sql);
    return fetch(q);
}

ResultSet Connection::queryPositional(const QString &sql, const QVariantList &values) const {
    const PreparedSql p = prepareSql(sql, m_url.engine);
    const QStringList names = p.uniqueNames();
    QVariantMap map;
    for (int i = 0; i < names.size(); ++i)
        map.insert(names[i], i < values.size() ? values[i] : QVariant());
    QSqlQuery q = run(p, valuesFor(p, map), sql);
    return fetch(q);
}

int Connection::execute(const QString &sql, const QVariantMap &params) const {
    const PreparedSql p = prepareSql(sql, m_url.engine);
    QSqlQuery q = run(p, valuesFor(p, params), sql);
    return q.numRowsAffected();
}

QVariant Connection::scalar(const QString &sql, const QVariantMap &params) const {
    const ResultSet rs = query(sql, params);
    return rs.rows.empty() || rs.columns.isEmpty() ? QVariant() : rs.rows.front().front();
}

namespace {
std::atomic<quint64> writesCommitted{0};
}

void Connection::begin(TxMode mode) {
    if (m_depth++ > 0)
        return;
    m_rollbackOnly = false;
    m_writing = mode == TxMode::Write;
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
    if (m_rollbackOnly) {
        database().rollback();
        throw DatabaseError(QStringLiteral("Изменения отменены из-за ошибки"));
    }
    if (!database().commit()) {
        const QSqlError error = database().lastError();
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
    database().rollback();
    m_rollbackOnly = false;
}

Transaction::~Transaction() {
    if (!m_done)
        m_cn.rollback();
}

void Transaction::commit() {
    m_done = true;
    m_cn.commit();
}
