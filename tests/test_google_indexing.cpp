#include "push/engines/GoogleBatchAnswer.h"
#include "push/engines/GoogleIndexingEngine.h"
#include "push/engines/PushEngines.h"
#include "push/records/PushHistory.h"
#include "push/records/QuotaBook.h"
#include "push/run/BatchStep.h"
#include "push/sources/HashBuckets.h"
#include "push/sources/UrlHash.h"
#include "push/sources/UrlList.h"
#include "support/StepFixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {

const QString keyFileName = QStringLiteral("indexing-key.json");
const QString clientEmail = QStringLiteral("pusher@quillory-test.iam.gserviceaccount.com");
const QString projectId = QStringLiteral("quillory-test");
const QByteArray answerBoundary = "batch_stand_in_answer";

const QByteArray ownershipError =
    "{\"error\":{\"code\":403,\"message\":\"Permission denied. Failed to verify the URL "
    "ownership.\",\"status\":\"PERMISSION_DENIED\"}}";
const QByteArray dailyLimitError =
    "{\"error\":{\"code\":429,\"message\":\"Quota exceeded for quota metric 'Publish requests' and "
    "limit 'Publish requests per day' of service 'indexing.googleapis.com' for consumer "
    "'project_number:1234'.\",\"status\":\"RESOURCE_EXHAUSTED\"}}";
const QByteArray minuteLimitError =
    "{\"error\":{\"code\":429,\"message\":\"Quota exceeded for quota metric 'Publish requests' and "
    "limit 'Publish requests per minute' of service 'indexing.googleapis.com' for consumer "
    "'project_number:1234'.\",\"status\":\"RESOURCE_EXHAUSTED\"}}";
const QByteArray invalidUrlError = "{\"error\":{\"code\":400,\"message\":\"Url 'x' is not a valid "
                                   "URL.\",\"status\":\"INVALID_ARGUMENT\"}}";
const QByteArray unauthenticatedError =
    "{\"error\":{\"code\":401,\"message\":\"Request had invalid authentication "
    "credentials.\",\"status\":\"UNAUTHENTICATED\"}}";

using KeyPointer = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 429:
        return "Too Many Requests";
    default:
        return "Service Unavailable";
    }
}

// One HTTP response as Google puts it in a part of its batch answer.
QByteArray httpResponse(int status, const QByteArray& body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status) +
           "\r\nContent-Type: application/json; charset=UTF-8\r\nVary: Origin\r\n\r\n" + body +
           "\r\n";
}

// The stand-in's multipart answer: one application/http part per response.
QByteArray multipartAnswer(const QList<QPair<QByteArray, QByteArray>>& idsAndResponses)
{
    QByteArray body;
    for (const auto& [id, response] : idsAndResponses)
        body += "--" + answerBoundary + "\r\nContent-Type: application/http\r\nContent-ID: <" + id +
                ">\r\n\r\n" + response + "\r\n";
    return body + "--" + answerBoundary + "--\r\n";
}

// One notification of a batch request, as the stand-in read it.
struct SentPart
{
    QByteArray contentId;
    QByteArray requestLine;
    QByteArray authorization;
    QJsonObject json;
};

QList<SentPart> partsOf(const RecordedRequest& request)
{
    const QByteArray type = request.header("Content-Type");
    const QByteArray boundary = type.mid(type.indexOf("boundary=") + 9);
    QList<SentPart> parts;
    const QList<QByteArray> chunks = request.body.split('\n');
    QByteArray current;
    bool inside = false;
    const auto take = [&] {
        if (!inside)
            return;
        const qsizetype headerEnd = current.indexOf("\r\n\r\n");
        const QByteArray header = current.left(headerEnd);
        const QByteArray http = current.mid(headerEnd + 4);
        SentPart part;
        const qsizetype id = header.indexOf("Content-ID: <");
        part.contentId = header.mid(id + 13, header.indexOf('>', id) - id - 13);
        const qsizetype httpHeaderEnd = http.indexOf("\r\n\r\n");
        const QList<QByteArray> lines = http.left(httpHeaderEnd).split('\n');
        part.requestLine = lines.value(0).trimmed();
        for (const QByteArray& line : lines) {
            if (line.startsWith("Authorization: "))
                part.authorization = line.mid(15).trimmed();
        }
        part.json = QJsonDocument::fromJson(http.mid(httpHeaderEnd + 4).trimmed()).object();
        parts.append(part);
    };
    for (const QByteArray& line : chunks) {
        if (line.trimmed() == "--" + boundary || line.trimmed() == "--" + boundary + "--") {
            take();
            inside = true;
            current.clear();
            continue;
        }
        current += line + '\n';
    }
    return parts;
}

} // namespace

Q_DECLARE_METATYPE(QList<int>)

// Google's Indexing API through the real step, against a local stand-in that plays both the
// token address and the batch address, and checks the token request's signature with OpenSSL.
class TestGoogleIndexing : public StepTest
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void line_data();
    void line();
    void batchAnswer_isSplitPartByPart();
    void batch_isSignedTokenThenMultipartOfNotifications();
    void answers_data();
    void answers();
    void tokenRefused_thenNewTokenOnce_thenMisconfigured();
    void dailyQuota_250Urls_oneToken_twoBatchesOf100_thenNothing();
    void assertionOfAnotherKey_isRefusedByTheTokenAddress_misconfigured();
    void keyFile_refused_data();
    void keyFile_refused();
    void deletions_areSentAsUrlDeleted();
    void pushCommand_badKeyFile_exitsAsConfigurationError();

private:
    QString pushUrl(const QString& keyFile = keyFileName) const;
    void writeKeyFile(const QString& name = keyFileName,
                      QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner);
    PeerAnswer respond(const RecordedRequest& request);
    PeerAnswer token(const RecordedRequest& request);
    bool verifies(const QByteArray& jwt, QString* why) const;
    void choose(const QStringList& urls);
    QList<RecordedRequest> requestsTo(const QByteArray& path) const;
    void checkNoSecretShown() const;

    KeyPointer m_key{nullptr, &EVP_PKEY_free};
    QByteArray m_privatePem;
    std::unique_ptr<PushHistory> m_history;
    std::unique_ptr<QuotaBook> m_quota;
    // What the stand-in does and saw.
    QStringList m_tokens;          // minted, in order
    QStringList m_assertionFaults; // token requests whose assertion did not verify
    std::function<QByteArray(int part, const SentPart&)> m_partAnswer; // an HTTP response
    int m_wholeStatus = 0; // not 0: the batch is answered with this status, no parts
};

void TestGoogleIndexing::initTestCase()
{
    // A key of the service account, made for this run.
    m_key.reset(EVP_RSA_gen(2048));
    QVERIFY(m_key);
    BIO* bio = BIO_new(BIO_s_mem());
    QVERIFY(PEM_write_bio_PrivateKey(bio, m_key.get(), nullptr, nullptr, 0, nullptr, nullptr));
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    m_privatePem = QByteArray(data, size);
    BIO_free(bio);
}

void TestGoogleIndexing::init()
{
    QVERIFY(makeSteps());
    m_peer->responder = [this](const RecordedRequest& request) { return respond(request); };
    m_history = std::make_unique<PushHistory>(m_fixture->dir.path());
    QVERIFY(m_history->isUsable());
    m_fixture->context.history = m_history.get();
    m_quota = std::make_unique<QuotaBook>(m_fixture->dir.path());
    m_step->setQuotaBook(m_quota.get());
    m_tokens.clear();
    m_assertionFaults.clear();
    m_partAnswer = [](int, const SentPart& part) {
        return httpResponse(200, "{\"urlNotificationMetadata\":{\"url\":\"" +
                                     part.json.value(QStringLiteral("url")).toString().toUtf8() +
                                     "\"}}");
    };
    m_wholeStatus = 0;
    writeKeyFile();
}

void TestGoogleIndexing::cleanup()
{
    m_step->setQuotaBook(nullptr);
    m_fixture->context.history = nullptr;
    m_quota.reset();
    m_history.reset();
    m_steps.reset();
}

QString TestGoogleIndexing::pushUrl(const QString& keyFile) const
{
    return m_peer->url(QStringLiteral("/v3/urlNotifications:publish")).toString() +
           QStringLiteral("?key_file=") + QString::fromLatin1(QUrl::toPercentEncoding(keyFile));
}

void TestGoogleIndexing::writeKeyFile(const QString& name, QFile::Permissions permissions)
{
    const QJsonObject key{
        {QStringLiteral("type"), QStringLiteral("service_account")},
        {QStringLiteral("project_id"), projectId},
        {QStringLiteral("private_key_id"), QStringLiteral("0123456789abcdef")},
        {QStringLiteral("private_key"), QString::fromLatin1(m_privatePem)},
        {QStringLiteral("client_email"), clientEmail},
        {QStringLiteral("token_uri"), m_peer->url(QStringLiteral("/token")).toString()},
    };
    m_fixture->writeFile(name, QJsonDocument(key).toJson());
    QVERIFY(QFile::setPermissions(m_fixture->path(name), permissions));
}

void TestGoogleIndexing::choose(const QStringList& urls)
{
    m_fixture->chooseOnlyInterface(*m_selector, pushUrl(), urls);
}

QList<RecordedRequest> TestGoogleIndexing::requestsTo(const QByteArray& path) const
{
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : m_peer->requests) {
        if (request.target == path)
            found.append(request);
    }
    return found;
}

PeerAnswer TestGoogleIndexing::respond(const RecordedRequest& request)
{
    if (request.target == "/token")
        return token(request);
    if (request.target != "/batch")
        return PeerAnswer::json("", 404, "Not Found");
    if (m_wholeStatus != 0)
        return PeerAnswer::json("{\"error\":{\"code\":503,\"message\":\"Backend Error\"}}",
                                m_wholeStatus, reasonOf(m_wholeStatus));
    QList<QPair<QByteArray, QByteArray>> answers;
    const QList<SentPart> parts = partsOf(request);
    for (int i = 0; i < parts.size(); ++i)
        answers.append({"response-" + parts[i].contentId, m_partAnswer(i, parts[i])});
    PeerAnswer answer;
    answer.contentType = "multipart/mixed; boundary=" + answerBoundary;
    answer.body = multipartAnswer(answers);
    return answer;
}

// The token address: the assertion must be the account's, signed by its key.
PeerAnswer TestGoogleIndexing::token(const RecordedRequest& request)
{
    const QUrlQuery form(QString::fromUtf8(request.body));
    QString why;
    if (form.queryItemValue(QStringLiteral("grant_type"), QUrl::FullyDecoded) !=
        QStringLiteral("urn:ietf:params:oauth:grant-type:jwt-bearer"))
        why = QStringLiteral("grant type");
    else
        verifies(form.queryItemValue(QStringLiteral("assertion")).toLatin1(), &why);
    if (!why.isEmpty()) {
        m_assertionFaults.append(why);
        return PeerAnswer::json(
            "{\"error\":\"invalid_grant\",\"error_description\":\"Invalid JWT Signature.\"}", 400,
            "Bad Request");
    }
    m_tokens.append(QStringLiteral("ya29.stand-in-token-%1-SECRET").arg(m_tokens.size() + 1));
    return PeerAnswer::json(
        QJsonDocument(QJsonObject{{QStringLiteral("access_token"), m_tokens.last()},
                                  {QStringLiteral("expires_in"), 3599},
                                  {QStringLiteral("token_type"), QStringLiteral("Bearer")}})
            .toJson(QJsonDocument::Compact));
}

bool TestGoogleIndexing::verifies(const QByteArray& jwt, QString* why) const
{
    const QList<QByteArray> pieces = jwt.split('.');
    if (pieces.size() != 3) {
        *why = QStringLiteral("not three pieces");
        return false;
    }
    const auto decoded = [](const QByteArray& piece) {
        return QByteArray::fromBase64(piece, QByteArray::Base64UrlEncoding |
                                                 QByteArray::OmitTrailingEquals);
    };
    const QJsonObject header = QJsonDocument::fromJson(decoded(pieces[0])).object();
    const QJsonObject claims = QJsonDocument::fromJson(decoded(pieces[1])).object();
    const qint64 issuedAt = claims.value(QStringLiteral("iat")).toInteger();
    const qint64 expires = claims.value(QStringLiteral("exp")).toInteger();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (header != QJsonObject{{QStringLiteral("alg"), QStringLiteral("RS256")},
                              {QStringLiteral("typ"), QStringLiteral("JWT")}})
        *why = QStringLiteral("header");
    else if (claims.value(QStringLiteral("iss")).toString() != clientEmail)
        *why = QStringLiteral("iss");
    else if (claims.value(QStringLiteral("scope")).toString() !=
             QStringLiteral("https://www.googleapis.com/auth/indexing"))
        *why = QStringLiteral("scope");
    else if (claims.value(QStringLiteral("aud")).toString() !=
             m_peer->url(QStringLiteral("/token")).toString())
        *why = QStringLiteral("aud");
    else if (qAbs(issuedAt - now) > 300 || expires <= issuedAt || expires - issuedAt > 3600)
        *why = QStringLiteral("times");
    if (!why->isEmpty())
        return false;
    const QByteArray signedPart = pieces[0] + '.' + pieces[1];
    const QByteArray signature = decoded(pieces[2]);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    const bool good =
        EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, m_key.get()) == 1 &&
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                         size_t(signature.size()),
                         reinterpret_cast<const unsigned char*>(signedPart.data()),
                         size_t(signedPart.size())) == 1;
    if (!good)
        *why = QStringLiteral("signature");
    return good;
}

// No log line, reason or masked address shows a token or the private key.
void TestGoogleIndexing::checkNoSecretShown() const
{
    const QByteArray keyBody = m_privatePem.mid(40, 40);
    for (const QString& line : m_fixture->messages()) {
        QVERIFY2(!line.contains(QStringLiteral("SECRET")), qPrintable(line));
        QVERIFY2(!line.contains(QString::fromLatin1(keyBody)), qPrintable(line));
    }
    for (const QString& box : m_fixture->boxes.texts())
        QVERIFY2(!box.contains(QStringLiteral("SECRET")), qPrintable(box));
}

void TestGoogleIndexing::line_data()
{
    QTest::addColumn<QString>("pushUrl");
    QTest::addColumn<bool>("isGoogle");
    QTest::newRow("Google's publish address")
        << "https://indexing.googleapis.com/v3/urlNotifications:publish?key_file=k.json" << true;
    QTest::newRow("no key file named: still Google's, refused when used")
        << "https://indexing.googleapis.com/v3/urlNotifications:publish" << true;
    QTest::newRow("IndexNow") << "https://api.indexnow.org/indexnow?key=abcd1234" << false;
    QTest::newRow("Baidu") << "http://data.zz.baidu.com/urls?site=www.example.com&token=abcdef"
                           << false;
}

void TestGoogleIndexing::line()
{
    QFETCH(QString, pushUrl);
    QFETCH(bool, isGoogle);
    QCOMPARE(GoogleIndexingEngine::isEndpoint(pushUrl), isGoogle);
    const auto engine = PushEngines::forPushUrl(pushUrl, m_fixture->dir.path());
    QCOMPARE(engine->maxBatch(), isGoogle ? 100 : engine->maxBatch());
    if (!isGoogle)
        return;
    QCOMPARE(engine->kindMessages(),
             QStringList{QStringLiteral(" 系统检测到当前接口为Google Indexing API接口!")});
    QVERIFY(engine->hasDailyQuota());
    QCOMPARE(engine->defaultDailyQuota(), 200);
    QCOMPARE(engine->quotaZone(), QTimeZone(QByteArrayLiteral("America/Los_Angeles")));
    QCOMPARE(engine->deletions(), PushEngine::Deletions::WithUpdates);
    QCOMPARE(PushEngines::maskedPushUrl(pushUrl), pushUrl); // nothing secret in the line
    // The key names the project of the key file.
    QCOMPARE(PushEngines::forPushUrl(this->pushUrl(), m_fixture->dir.path())->key(),
             QStringLiteral("google|") + projectId);
}

void TestGoogleIndexing::batchAnswer_isSplitPartByPart()
{
    const QByteArray body =
        multipartAnswer({{"response-item-1", httpResponse(200, "{\"a\":1}")},
                         {"response-item-2", httpResponse(429, dailyLimitError)}});
    const auto responses =
        GoogleBatchAnswer::split("multipart/mixed; boundary=" + answerBoundary, body);
    QVERIFY(responses);
    QCOMPARE(responses->size(), std::size_t(2));
    QCOMPARE(responses->at(0).contentId, QByteArray("response-item-1"));
    QCOMPARE(responses->at(0).status, 200);
    QCOMPARE(responses->at(0).body.trimmed(), QByteArray("{\"a\":1}"));
    QCOMPARE(responses->at(1).status, 429);
    QCOMPARE(responses->at(1).body.trimmed(), dailyLimitError);
    QVERIFY(!GoogleBatchAnswer::split("application/json", body));
    QVERIFY(!GoogleBatchAnswer::split("multipart/mixed; boundary=\r\nX-Other: 1", body));
    QVERIFY(!GoogleBatchAnswer::split("multipart/mixed; boundary=elsewhere", body) ||
            GoogleBatchAnswer::split("multipart/mixed; boundary=elsewhere", body)->empty());
    QCOMPARE(GoogleBatchAnswer::readHttpResponse("garbage").status, -1);
}

void TestGoogleIndexing::batch_isSignedTokenThenMultipartOfNotifications()
{
    choose(PushFixture::numberedUrls(3));
    QVERIFY(m_steps->runStep());
    QCOMPARE(m_assertionFaults, QStringList());
    QCOMPARE(m_tokens.size(), 1);
    QCOMPARE(m_peer->requests.size(), 2);
    const RecordedRequest tokenRequest = m_peer->requests.at(0);
    QCOMPARE(tokenRequest.target, QByteArray("/token"));
    QCOMPARE(tokenRequest.method, QByteArray("POST"));
    QCOMPARE(tokenRequest.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    const RecordedRequest batch = m_peer->requests.at(1);
    QCOMPARE(batch.target, QByteArray("/batch"));
    QVERIFY(batch.header("Content-Type").startsWith("multipart/mixed; boundary="));
    const QList<SentPart> parts = partsOf(batch);
    QCOMPARE(parts.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(parts[i].requestLine, QByteArray("POST /v3/urlNotifications:publish HTTP/1.1"));
        QCOMPARE(parts[i].authorization, "Bearer " + m_tokens.first().toLatin1());
        QCOMPARE(parts[i].json,
                 (QJsonObject{{QStringLiteral("url"), PushFixture::numberedUrls(3).at(i)},
                              {QStringLiteral("type"), QStringLiteral("URL_UPDATED")}}));
    }
    QVERIFY(batch.body.contains("Content-Type: application/http\r\n"));
    QVERIFY(batch.body.contains("Content-Type: application/json\r\n"));
    // A second list of the run: the token is kept.
    choose({QStringLiteral("https://www.example.com/more.html")});
    QVERIFY(m_steps->runStep());
    QCOMPARE(m_tokens.size(), 1);
    QCOMPARE(requestsTo("/batch").size(), 2);
    checkNoSecretShown();
}

void TestGoogleIndexing::answers_data()
{
    QTest::addColumn<QList<int>>("statuses");  // of the three parts
    QTest::addColumn<QByteArray>("errorBody"); // of the parts that are not 200
    QTest::addColumn<int>("wholeStatus");      // not 0: the whole batch answered so
    QTest::addColumn<QString>("jin");
    QTest::addColumn<QString>("cheng");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("reason"); // said when misconfigured, else empty
    QTest::addColumn<qint64>("quotaLeft");
    QTest::addColumn<QString>("logged");
    QTest::newRow("all taken") << QList<int>{200, 200, 200} << QByteArray() << 0 << "3"
                               << "3" << QStringList{"pause"} << QString() << qint64(197)
                               << " Google接收成功3条";
    QTest::newRow("one part refused: counted per part")
        << QList<int>{200, 400, 200} << invalidUrlError << 0 << "3"
        << "2" << QStringList{"pause"} << QString() << qint64(197) << " Google未接收1条";
    QTest::newRow("daily limit: none left today")
        << QList<int>{429, 429, 429} << dailyLimitError << 0 << "3"
        << "0" << QStringList{"pause"} << QString() << qint64(0) << " Google今日配额已用完!";
    QTest::newRow("daily limit after some were taken")
        << QList<int>{200, 429, 429} << dailyLimitError << 0 << "3"
        << "1" << QStringList{"pause"} << QString() << qint64(0) << " Google接收成功1条";
    QTest::newRow("per-minute limit: slow down")
        << QList<int>{429, 429, 429} << minuteLimitError << 0 << "0"
        << "0" << QStringList{"slow down 1"} << QString() << qint64(-1)
        << " Google返回错误代码:429 请求过于频繁,暂停后重试本批!";
    QTest::newRow("not an owner of the property")
        << QList<int>{403, 403, 403} << ownershipError << 0 << "3"
        << "0" << QStringList{"pause", "pause"}
        << QStringLiteral("Google refused it (HTTP 403): Permission denied. Failed to verify the "
                          "URL ownership.; the service account %1 must be an Owner of the "
                          "site's property in Search Console")
               .arg(clientEmail)
        << qint64(-1)
        << QStringLiteral(" 请在Search Console中把服务账号%1添加为该网站资源的所有者(Owner)!")
               .arg(clientEmail);
    QTest::newRow("the batch fails whole (503)")
        << QList<int>{} << QByteArray() << 503 << "0"
        << "0" << QStringList{"pause"} << QString() << qint64(-1) << " Google返回错误代码:503";
}

void TestGoogleIndexing::answers()
{
    QFETCH(QList<int>, statuses);
    QFETCH(QByteArray, errorBody);
    QFETCH(int, wholeStatus);
    QFETCH(QString, jin);
    QFETCH(QString, cheng);
    QFETCH(QStringList, calls);
    QFETCH(QString, reason);
    QFETCH(qint64, quotaLeft);
    QFETCH(QString, logged);
    m_wholeStatus = wholeStatus;
    m_partAnswer = [&](int part, const SentPart&) {
        const int status = statuses.value(part, 200);
        return httpResponse(status, status == 200 ? QByteArray("{}") : errorBody);
    };
    const QStringList urls = PushFixture::numberedUrls(3);
    choose(urls);
    QSignalSpy misconfigured(m_step, &BatchStep::misconfigured);
    QVERIFY(m_steps->runStep());
    const QStringList messages = m_fixture->messages();
    QCOMPARE(m_fixture->panel.boxes.value(CounterBox::Jin), jin);
    QCOMPARE(m_fixture->panel.boxes.value(CounterBox::Cheng), cheng);
    QCOMPARE(m_run->calls, calls);
    QCOMPARE(misconfigured.size(), reason.isEmpty() ? 0 : 1);
    if (!reason.isEmpty())
        QCOMPARE(misconfigured.first().at(0).toString(), reason);
    QVERIFY2(messages.contains(logged), qPrintable(messages.join(u'\n')));
    const QString key = QStringLiteral("google|") + projectId;
    QCOMPARE(m_quota->limit(key, QTimeZone(QByteArrayLiteral("America/Los_Angeles"))), quotaLeft);
    // The history holds the URLs taken, and only those.
    const auto recorded = m_history->acceptedWithin(key, 1);
    QCOMPARE(qsizetype(recorded.size()), cheng.toLongLong());
    for (int i = 0; i < statuses.size(); ++i) {
        if (statuses[i] != 200)
            QVERIFY(!recorded.contains(urlHash(urls[i].toUtf8())));
    }
    checkNoSecretShown();
    // None left today: the next list sends nothing at all.
    if (quotaLeft == 0) {
        const qsizetype sent = m_peer->requests.size();
        choose(PushFixture::numberedUrls(5));
        QVERIFY(m_steps->runStep());
        QCOMPARE(m_peer->requests.size(), sent);
    }
}

void TestGoogleIndexing::tokenRefused_thenNewTokenOnce_thenMisconfigured()
{
    // The first token is refused once: a new one, then the same batch again.
    m_partAnswer = [this](int, const SentPart& part) {
        return part.authorization.endsWith(m_tokens.first().toLatin1())
                   ? httpResponse(401, unauthenticatedError)
                   : httpResponse(200, "{}");
    };
    choose(PushFixture::numberedUrls(2));
    QVERIFY(m_steps->runStep());
    QCOMPARE(m_tokens.size(), 2);
    QCOMPARE(requestsTo("/batch").size(), 2);
    QCOMPARE(m_fixture->panel.boxes.value(CounterBox::Cheng), QStringLiteral("2"));
    QVERIFY(m_fixture->messages().contains(
        QStringLiteral(" Google访问令牌已失效,重新获取后重试本批!")));

    // Every token refused: one new token, then the line is misconfigured.
    m_partAnswer = [](int, const SentPart&) { return httpResponse(401, unauthenticatedError); };
    m_tokens.clear();
    m_peer->requests.clear();
    QSignalSpy misconfigured(m_step, &BatchStep::misconfigured);
    choose(PushFixture::numberedUrls(2));
    QVERIFY(m_steps->runStep());
    QCOMPARE(m_tokens.size(), 1); // the kept one was refused; one new one was asked for
    QCOMPARE(requestsTo("/batch").size(), 2);
    QCOMPARE(misconfigured.size(), 1);
    const QString reason = misconfigured.first().at(0).toString();
    QVERIFY2(reason.contains(QStringLiteral("HTTP 401")), qPrintable(reason));
    QVERIFY(!reason.contains(QStringLiteral("SECRET")));
    checkNoSecretShown();
}

void TestGoogleIndexing::dailyQuota_250Urls_oneToken_twoBatchesOf100_thenNothing()
{
    QStringList urls;
    for (int i = 0; i < 250; ++i)
        urls.append(QStringLiteral("https://www.example.com/page/%1.html").arg(i));
    choose(urls);
    for (int i = 0; i < 3; ++i)
        QVERIFY(m_steps->runStep());
    QCOMPARE(m_tokens.size(), 1);
    const QList<RecordedRequest> batches = requestsTo("/batch");
    QCOMPARE(batches.size(), 2);
    QCOMPARE(partsOf(batches.at(0)).size(), 100);
    QCOMPARE(partsOf(batches.at(1)).size(), 100);
    QCOMPARE(partsOf(batches.at(1)).last().json.value(QStringLiteral("url")).toString(),
             urls.at(199));
    QCOMPARE(m_fixture->panel.boxes.value(CounterBox::Cheng), QStringLiteral("200"));
    QVERIFY(m_fixture->messages().contains(QStringLiteral(" 配额不足,切换下一个列表!")));
    QCOMPARE(m_quota->limit(QStringLiteral("google|") + projectId,
                            QTimeZone(QByteArrayLiteral("America/Los_Angeles"))),
             0);
}

void TestGoogleIndexing::assertionOfAnotherKey_isRefusedByTheTokenAddress_misconfigured()
{
    // The key file holds a key that is not the account's: the stand-in's check fails.
    const QByteArray accountKey = m_privatePem;
    KeyPointer other(EVP_RSA_gen(2048), &EVP_PKEY_free);
    QVERIFY(other);
    BIO* bio = BIO_new(BIO_s_mem());
    QVERIFY(PEM_write_bio_PrivateKey(bio, other.get(), nullptr, nullptr, 0, nullptr, nullptr));
    char* data = nullptr;
    m_privatePem = QByteArray(data, BIO_get_mem_data(bio, &data));
    BIO_free(bio);
    writeKeyFile();
    m_privatePem = accountKey;
    QSignalSpy misconfigured(m_step, &BatchStep::misconfigured);
    choose(PushFixture::numberedUrls(2));
    QVERIFY(m_steps->runStep());
    QCOMPARE(m_assertionFaults, QStringList{QStringLiteral("signature")});
    QVERIFY(requestsTo("/batch").isEmpty());
    QCOMPARE(misconfigured.size(), 1);
    const QString reason = misconfigured.first().at(0).toString();
    QVERIFY2(reason.contains(clientEmail) && reason.contains(keyFileName) &&
                 reason.contains(QStringLiteral("invalid_grant: Invalid JWT Signature.")),
             qPrintable(reason));
    checkNoSecretShown();
}

void TestGoogleIndexing::keyFile_refused_data()
{
    QTest::addColumn<QString>("name");       // named by the line
    QTest::addColumn<int>("permissions");    // of the file written, 0: none written
    QTest::addColumn<QByteArray>("content"); // empty: a good key
    QTest::addColumn<QString>("said");
    const int privateMode = int(QFile::ReadOwner | QFile::WriteOwner);
    QTest::newRow("readable by others")
        << keyFileName << int(privateMode | QFile::ReadOther | QFile::ReadGroup) << QByteArray()
        << "can be used by other users (group/other permissions 044)";
    QTest::newRow("writable by the group") << keyFileName << int(privateMode | QFile::WriteGroup)
                                           << QByteArray() << "make it private with chmod 600";
    QTest::newRow("a path") << QStringLiteral("keys/k.json") << 0 << QByteArray()
                            << "is not a plain file name in the data folder";
    QTest::newRow("the folder above") << QStringLiteral("..") << 0 << QByteArray()
                                      << "is not a plain file name in the data folder";
    QTest::newRow("absolute") << QStringLiteral("/etc/passwd") << 0 << QByteArray()
                              << "is not a plain file name in the data folder";
    QTest::newRow("none named") << QString() << 0 << QByteArray()
                                << "names no service account key file";
    QTest::newRow("missing") << QStringLiteral("other.json") << 0 << QByteArray()
                             << "was not found in the data folder";
    QTest::newRow("no private key")
        << QStringLiteral("bad.json") << privateMode
        << QByteArray(
               "{\"type\":\"service_account\",\"project_id\":\"p\",\"client_email\":\"a@b\"}")
        << "has no private_key";
    QTest::newRow("a key OpenSSL cannot read")
        << QStringLiteral("bad.json") << privateMode
        << QByteArray("{\"type\":\"service_account\",\"project_id\":\"p\",\"client_email\":\"a@b\","
                      "\"private_key\":\"-----BEGIN PRIVATE KEY-----\\nAAAA\\n-----END PRIVATE "
                      "KEY-----\\n\"}")
        << "holds no RSA private key that can be read";
}

void TestGoogleIndexing::keyFile_refused()
{
    QFETCH(QString, name);
    QFETCH(int, permissions);
    QFETCH(QByteArray, content);
    QFETCH(QString, said);
    if (permissions != 0) {
        writeKeyFile(name, QFile::Permissions(permissions));
        if (!content.isEmpty()) {
            QFile file(m_fixture->path(name));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(content);
        }
    }
    m_fixture->chooseOnlyInterface(*m_selector, pushUrl(name), PushFixture::numberedUrls(2));
    QSignalSpy misconfigured(m_step, &BatchStep::misconfigured);
    QVERIFY(m_steps->runStep());
    QVERIFY(m_peer->requests.isEmpty()); // nothing was asked of Google
    QCOMPARE(misconfigured.size(), 1);
    const QString reason = misconfigured.first().at(0).toString();
    QVERIFY2(reason.contains(said), qPrintable(reason));
    if (!name.isEmpty())
        QVERIFY2(reason.contains(name), qPrintable(reason));
    QCOMPARE(m_fixture->panel.boxes.value(CounterBox::Jin), QStringLiteral("2")); // given up
    QVERIFY(m_fixture->messages().contains(QStringLiteral(" 接口配置错误,切换下一个列表!")));
    checkNoSecretShown();
}

void TestGoogleIndexing::deletions_areSentAsUrlDeleted()
{
    GoogleIndexingEngine engine(pushUrl(), m_fixture->dir.path());
    const QByteArray body = engine.batchBody("b", {{"https://www.example.com/new.html", false},
                                                   {"https://www.example.com/gone.html", true}});
    QVERIFY(
        body.contains("{\"type\":\"URL_UPDATED\",\"url\":\"https://www.example.com/new.html\"}"));
    QVERIFY(
        body.contains("{\"type\":\"URL_DELETED\",\"url\":\"https://www.example.com/gone.html\"}"));
    // Through next(): the list's deletions go as URL_DELETED.
    const UrlList list = UrlList::fromUtf8Text("https://www.example.com/a.html\n")
                             .withDeletions({"https://www.example.com/gone.html"});
    EngineRequest request = engine.next(list, 0, list.count()); // the token first
    QCOMPARE(request.purpose, EngineRequest::Purpose::Preflight);
    HttpResult answer;
    answer.ok = true;
    answer.responseCode = 200;
    answer.body = "{\"access_token\":\"ya29.x-SECRET\",\"expires_in\":3600}";
    QCOMPARE(engine.read(request, answer).kind, EngineOutcome::Kind::Ready);
    request = engine.next(list, 0, list.count());
    QCOMPARE(request.purpose, EngineRequest::Purpose::Submit);
    QCOMPARE(request.lines, (std::vector<qsizetype>{0, 1}));
    QVERIFY(request.body.contains(
        "\"type\":\"URL_UPDATED\",\"url\":\"https://www.example.com/a.html\""));
    QVERIFY(request.body.contains(
        "\"type\":\"URL_DELETED\",\"url\":\"https://www.example.com/gone.html\""));
    QCOMPARE(engine.masked(QStringLiteral("a ya29.x-SECRET b")), QStringLiteral("a ya****ET b"));
}

// quillory-push gives the list up as a configuration error, and says why on stderr.
void TestGoogleIndexing::pushCommand_badKeyFile_exitsAsConfigurationError()
{
    writeKeyFile(keyFileName, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    m_fixture->writeList(QStringLiteral("list.txt"), PushFixture::numberedUrls(2));
    m_fixture->writeInterfaces({pushUrl() + QStringLiteral("|list.txt")});
    QProcess process;
    process.start(QStringLiteral(QUILLORY_PUSH_PROGRAM),
                  {QStringLiteral("--dir"), m_fixture->dir.path(), QStringLiteral("--interval"),
                   QStringLiteral("0"), QStringLiteral("--pause"), QStringLiteral("0"),
                   QStringLiteral("-i"), QStringLiteral("1")});
    QVERIFY(process.waitForFinished(30000));
    const QByteArray err = process.readAllStandardError();
    QCOMPARE(process.exitCode(), 3);
    QVERIFY2(err.contains("can be used by other users"), err.constData());
    QVERIFY2(err.contains(keyFileName.toUtf8()), err.constData());
    QVERIFY(!err.contains("PRIVATE KEY"));
    QVERIFY(m_peer->requests.isEmpty());
}

QTEST_GUILESS_MAIN(TestGoogleIndexing)
#include "test_google_indexing.moc"
