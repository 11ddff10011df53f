// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/detail/ftp_session.h"

#include "platform/errors.h"
#include "transfer/detail/curl_options.h"
#include "transfer/detail/ftp_texts.h"
#include "transfer/detail/listing.h"
#include "transfer/detail/percent_encoding.h"
#include "transfer/errors.h"

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <string_view>
#include <utility>

namespace transfer::detail {

namespace {

// initialiseCurlOnce with the FTP upload's error.
void initialiseCurlForFtp()
{
    // The static local runs curl_global_init once per process and keeps its result; after a
    // failure, each later call throws the same error again.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK)
        throw EFtpError(FtpErrorKind::Protocol, errorOther(curl_easy_strerror(result), {}), result);
}

// setOption with the FTP upload's error.
template <typename Value> void setFtpOption(CURL* handle, CURLoption option, Value value)
{
    // Every rejected option is reported as a Protocol error, with libcurl's text for the code.
    const CURLcode result = curl_easy_setopt(handle, option, value);
    if (result != CURLE_OK)
        throw EFtpError(FtpErrorKind::Protocol, errorOther(curl_easy_strerror(result), {}), result);
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr clamps to the text's length, so a text shorter than prefix compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

// The three-digit code of a final reply line ("250 ..."), or 0 for a
// continuation line of a multi-line reply.
int finalReplyCode(std::string_view line)
{
    // "250" and "250 OK" are final replies; "250-Features" is a continuation line and gives 0. A
    // non-digit among the first three characters also gives 0.
    if (line.size() < 3 || (line.size() > 3 && line[3] != ' '))
        return 0;
    int code = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return 0;
        code = code * 10 + (line[i] - '0');
    }
    return code;
}

} // namespace

// Both time-outs are clamped to at least one second, so 0 or a negative setting becomes 1.
FtpSession::FtpSession(const FtpUploadSettings& settings, UploadObserver& observer)
    : m_settings(settings), m_observer(observer), m_port(PortFromText(settings.portText)),
      m_connectSeconds(std::max<long>(1, static_cast<long>(settings.connectTimeout.count()))),
      m_stallSeconds(std::max<long>(1, static_cast<long>(settings.stallTimeout.count())))
{
    initialiseCurlForFtp();
    // Every byte but the unreserved characters is encoded, "/" included:
    // the folder reaches the server as one CWD argument, exactly as typed,
    // and the leading "/" keeps it absolute.
    m_folderPath = "/";
    // An empty folder means the server's root "/". For example, "up load" becomes "/up%20load/".
    if (!settings.remoteFolder.empty())
        m_folderPath += PercentEncoded(settings.remoteFolder) + "/";

    // m_url lives as long as the session. The handle refers to it through CURLOPT_CURLU, and
    // setPath edits it before each request.
    m_url.reset(curl_url());
    m_curl.reset(curl_easy_init());
    if (!m_url || !m_curl)
        throw EFtpError(FtpErrorKind::Protocol, errorOther(curl_easy_strerror(CURLE_OUT_OF_MEMORY), {}),
                        CURLE_OUT_OF_MEMORY);
    const std::string port = std::to_string(m_port);
    // A host that libcurl's URL parser rejects is reported as a Settings error naming the host.
    if (curl_url_set(m_url.get(), CURLUPART_SCHEME, "ftp", 0) != CURLUE_OK ||
        curl_url_set(m_url.get(), CURLUPART_HOST, settings.host.c_str(), 0) != CURLUE_OK ||
        curl_url_set(m_url.get(), CURLUPART_PORT, port.c_str(), 0) != CURLUE_OK ||
        curl_url_set(m_url.get(), CURLUPART_PATH, m_folderPath.c_str(), 0) != CURLUE_OK)
        throw EFtpError(FtpErrorKind::Settings, errorBadHost(settings.host));

    CURL* h = m_curl.get();
    setFtpOption(h, CURLOPT_NOSIGNAL, 1L);
    setFtpOption(h, CURLOPT_PROTOCOLS_STR, "ftp");
    setFtpOption(h, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
    // An empty proxy together with NOPROXY "*" keeps proxy environment variables from steering the
    // connection.
    setFtpOption(h, CURLOPT_PROXY, "");
    setFtpOption(h, CURLOPT_NOPROXY, "*");
    setFtpOption(h, CURLOPT_USERNAME, settings.user.c_str());
    setFtpOption(h, CURLOPT_PASSWORD, settings.password.c_str());
    // SINGLECWD sends one CWD with the whole folder path, which matches the single encoded
    // argument built above. Missing folders are not created, so a CWD failure surfaces in fail as
    // a Folder error.
    setFtpOption(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    setFtpOption(h, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_NONE));
    // Transfers are binary, so file bytes are sent unchanged.
    setFtpOption(h, CURLOPT_TRANSFERTEXT, 0L);
    setFtpOption(h, CURLOPT_CONNECTTIMEOUT, m_connectSeconds);
    setFtpOption(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, m_stallSeconds);
    // onProgress gives up a store after stallTimeout without a byte going
    // out; libcurl's own check (averaged over several seconds, so it
    // triggers a few seconds later) stays as a backstop.
    setFtpOption(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    setFtpOption(h, CURLOPT_LOW_SPEED_TIME, m_stallSeconds);
    setFtpOption(h, CURLOPT_CURLU, m_url.get());
    // With TLS required, the connection uses AUTH TLS, checks both the certificate chain and the
    // host name, and accepts TLS 1.2 or newer.
    if (settings.requireTls) {
        setFtpOption(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        setFtpOption(h, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
        setFtpOption(h, CURLOPT_SSL_VERIFYPEER, 1L);
        setFtpOption(h, CURLOPT_SSL_VERIFYHOST, 2L);
        setFtpOption(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        setFtpOption(h, CURLOPT_ERRORBUFFER, m_curlError.data());
        // Without a file of trusted certificates, libcurl's default CA store is used.
        if (!settings.trustedCertificates.empty())
            setFtpOption(h, CURLOPT_CAINFO, settings.trustedCertificates.c_str());
    }

    // Verbose mode only feeds onDebug; nothing is printed.
    setFtpOption(h, CURLOPT_VERBOSE, 1L);
    // Each callback gets this as its user pointer and casts it back to FtpSession.
    setFtpOption(h, CURLOPT_DEBUGFUNCTION, &FtpSession::onDebug);
    setFtpOption(h, CURLOPT_DEBUGDATA, static_cast<void*>(this));
    setFtpOption(h, CURLOPT_SOCKOPTFUNCTION, &FtpSession::onSocketOptions);
    setFtpOption(h, CURLOPT_SOCKOPTDATA, static_cast<void*>(this));
    setFtpOption(h, CURLOPT_NOPROGRESS, 0L);
    setFtpOption(h, CURLOPT_XFERINFOFUNCTION, &FtpSession::onProgress);
    setFtpOption(h, CURLOPT_XFERINFODATA, static_cast<void*>(this));
    setFtpOption(h, CURLOPT_READFUNCTION, &FtpSession::onRead);
    setFtpOption(h, CURLOPT_READDATA, static_cast<void*>(this));
    setFtpOption(h, CURLOPT_WRITEFUNCTION, &FtpSession::onWrite);
    setFtpOption(h, CURLOPT_WRITEDATA, static_cast<void*>(this));
}

FtpSession::~FtpSession()
{
    // m_curl is cleaned up after this body runs. The QUIT it may send still reaches onDebug, and
    // status then stays silent.
    m_closing = true; // a QUIT sent by the cleanup reports nothing
}

void FtpSession::store(const std::string& localPath, const std::string& remoteName)
{
    // The local file is opened before m_store is set, so a file that cannot be opened leaves the
    // previous state alone. An error without an errno is reported as EIO.
    CurrentStore current;
    current.remoteName = remoteName;
    current.localPath = localPath;
    try {
        current.file = std::make_unique<platform::FileStream>(localPath, platform::fmOpenRead);
        current.sizeBytes = static_cast<std::uint64_t>(current.file->size());
    } catch (const platform::EStreamError& error) {
        throw EFtpError(
            FtpErrorKind::LocalFile,
            errorLocalFile(localPath, platform::errnoTextGerman(error.errnoValue() != 0 ? error.errnoValue() : EIO)));
    }
    m_store = std::move(current);

    CURL* h = m_curl.get();
    setPath(remoteName);
    // NOBODY is cleared because enterFolder and restrictAccess leave it set on the shared handle.
    setFtpOption(h, CURLOPT_NOBODY, 0L);
    setFtpOption(h, CURLOPT_UPLOAD, 1L);
    // Giving the size lets libcurl know in advance how many bytes onRead will supply.
    setFtpOption(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(m_store->sizeBytes));
    const CURLcode result = perform();
    if (result != CURLE_OK)
        fail(result);
    // The last progress call may come before the final bytes are counted. For example, a 100-byte
    // file last reported at 64 gets onWork(100) here.
    if (m_store->reportedBytes != m_store->sizeBytes) {
        const std::uint64_t size = m_store->sizeBytes;
        notify([&] { m_observer.onWork(size); });
        m_store->reportedBytes = size;
    }
    m_store.reset();
    // An exception thrown by the observer during the callbacks is kept in m_observerError and
    // thrown only here, after libcurl has returned.
    if (m_observerError)
        std::rethrow_exception(std::exchange(m_observerError, nullptr));
}

std::vector<RemoteEntry> FtpSession::listFolder()
{
    CURL* h = m_curl.get();
    // Reset runs on every exit, including a throw. It restores the default request and stops
    // onWrite from collecting into m_received.
    struct Reset {
        FtpSession& self;
        ~Reset()
        {
            curl_easy_setopt(self.m_curl.get(), CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
            self.m_listing = false;
            self.m_received.clear();
        }
    } reset{*this};
    // MLSD is tried first. With a null custom request, libcurl sends its default LIST for the
    // folder URL.
    for (const bool machineListing : {true, false}) {
        setPath({});
        setFtpOption(h, CURLOPT_UPLOAD, 0L);
        setFtpOption(h, CURLOPT_NOBODY, 0L);
        setFtpOption(h, CURLOPT_CUSTOMREQUEST, machineListing ? "MLSD" : static_cast<const char*>(nullptr));
        m_listing = true;
        m_received.clear();
        const CURLcode result = perform();
        if (result != CURLE_OK) {
            // A server without MLSD says so with 500, 501, 502 or 504: its
            // LIST is read instead.
            const bool unknownCommand = startsWith(m_lastReply, "50") && m_lastReply.size() > 3 &&
                                        std::string_view("0124").find(m_lastReply[2]) != std::string_view::npos;
            if (machineListing && m_lastCommand == Command::List && unknownCommand)
                continue;
            fail(result);
        }
        std::vector<RemoteEntry> entries;
        std::istringstream lines(m_received);
        std::string line;
        while (std::getline(lines, line)) {
            // Each line is split at '\n' and loses a trailing '\r'. The parser decides which lines
            // are entries, and it returns false for the others.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            RemoteEntry entry;
            if (machineListing ? ParseMlsdLine(line, entry) : ParseLongListingLine(line, entry))
                entries.push_back(std::move(entry));
        }
        return entries;
    }
    return {};
}

void FtpSession::fetch(const std::string& remoteName, LocalDownload& file)
{
    CurrentFetch current;
    current.remoteName = remoteName;
    current.file = &file;
    m_fetch = std::move(current);
    struct Reset {
        FtpSession& self;
        // Clearing m_fetch on every exit stops onWrite from writing into a LocalDownload the
        // caller may free afterwards.
        ~Reset() { self.m_fetch.reset(); }
    } reset{*this};
    CURL* h = m_curl.get();
    setPath(remoteName);
    setFtpOption(h, CURLOPT_UPLOAD, 0L);
    setFtpOption(h, CURLOPT_NOBODY, 0L);
    // The expected size is announced before the request, so the observer can show progress from
    // the first byte.
    const std::uint64_t size = file.expectedSize();
    notify([&] { m_observer.onWorkBegin(size); });
    const CURLcode result = perform();
    if (result != CURLE_OK)
        fail(result);
    // If the progress callback missed the last bytes, the final count is reported here.
    if (m_fetch->reportedBytes != file.bytes()) {
        const std::uint64_t done = file.bytes();
        notify([&] { m_observer.onWork(done); });
    }
    if (m_observerError)
        std::rethrow_exception(std::exchange(m_observerError, nullptr));
}

void FtpSession::enterFolder()
{
    CURL* h = m_curl.get();
    setPath({});
    setFtpOption(h, CURLOPT_UPLOAD, 0L);
    // NOBODY with the folder URL connects, logs in and changes into the folder without moving
    // data, so a missing folder fails here as a Folder error.
    setFtpOption(h, CURLOPT_NOBODY, 1L);
    const CURLcode result = perform();
    if (result != CURLE_OK)
        fail(result);
}

void FtpSession::restrictAccess(const std::vector<std::string>& names)
{
    CurlList commands;
    // Each name becomes a POSTQUOTE command that runs after the request. A null list makes
    // curl_slist_append create a new one, whose head commands then adopts.
    for (const std::string& name : names) {
        // "*": libcurl goes on when the server refuses the command.
        const std::string command = "*SITE CHMOD 640 " + name;
        curl_slist* head = curl_slist_append(commands.get(), command.c_str());
        if (!head)
            return; // out of memory: the permissions stay as they are
        if (!commands)
            commands.reset(head);
    }
    CURL* h = m_curl.get();
    setPath({});
    setFtpOption(h, CURLOPT_UPLOAD, 0L);
    setFtpOption(h, CURLOPT_NOBODY, 1L);
    setFtpOption(h, CURLOPT_POSTQUOTE, commands.get());
    // The handle must not keep pointing at the list once it is freed.
    struct ForgetCommands {
        CURL* handle;
        ~ForgetCommands() { curl_easy_setopt(handle, CURLOPT_POSTQUOTE, static_cast<curl_slist*>(nullptr)); }
    } forget{h};
    // m_canceled is restored after this request, so a cancel noticed during the permission change
    // does not alter how later failures are reported. Exceptions from the observer still propagate
    // from perform.
    const bool wasCanceled = m_canceled;
    // The replies and any failure are ignored: the files are stored already.
    (void)perform();
    m_canceled = wasCanceled;
}

void FtpSession::disconnect()
{
    // An empty m_curl means the session is already disconnected, so a second call does nothing.
    if (!m_curl)
        return;
    CurlEasy handle = std::move(m_curl); // closed at scope exit even if a status handler throws
    // A session that never got a greeting closes without any status lines.
    if (!m_everConnected)
        return;
    status(statusDisconnecting());
    // m_closing stays set while reset sends QUIT, so its replies produce no status lines.
    m_closing = true;
    handle.reset();
    m_closing = false;
    status(statusDisconnected());
    if (m_observerError)
        std::rethrow_exception(std::exchange(m_observerError, nullptr));
}

void FtpSession::setPath(const std::string& remoteName)
{
    // The name is encoded as a whole, so a "/" in it becomes "%2F" and the file stays in the
    // folder. A name that libcurl rejects, such as one with control characters, becomes a Settings
    // error.
    const std::string path = m_folderPath + PercentEncoded(remoteName);
    if (curl_url_set(m_url.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK)
        throw EFtpError(FtpErrorKind::Settings, errorControlCharacters(remoteName));
    // The URL handle is set again so that the next request uses the edited path.
    setFtpOption(m_curl.get(), CURLOPT_CURLU, m_url.get());
}

CURLcode FtpSession::perform()
{
    // While m_phase is Idle, "resolving" is reported once before the first request;
    // onSocketOptions then moves the phase to Connecting.
    if (m_phase == Phase::Idle)
        status(statusResolving(m_settings.host));
    // An observer error left from earlier is thrown before a new request starts.
    if (m_observerError)
        std::rethrow_exception(std::exchange(m_observerError, nullptr));
    const CURLcode result = curl_easy_perform(m_curl.get());
    if (m_observerError)
        std::rethrow_exception(std::exchange(m_observerError, nullptr));
    return result;
}

void FtpSession::fail(CURLcode code)
{
    const std::string reply = scrubbed(m_lastReply);
    const std::string storing = m_store ? m_store->remoteName : std::string();
    const std::string& host = m_settings.host;

    // The order of the checks decides the message. A local read error comes first, then a stall is
    // recast as a time-out, then a cancel, then an incomplete download, then libcurl's code, and
    // last whatever command ran. For example, a stalled store after login reaches errorStalled.
    if (m_store && m_store->readErrno != 0)
        throw EFtpError(FtpErrorKind::LocalFile,
                        errorLocalFile(m_store->localPath, platform::errnoTextGerman(m_store->readErrno)), code);
    if ((m_store && m_store->stalled) || (m_fetch && m_fetch->stalled))
        code = CURLE_OPERATION_TIMEDOUT;
    // The file is named only when its transfer had started; otherwise the name is left empty.
    if (m_canceled && m_fetch)
        throw EFtpError(FtpErrorKind::Canceled, errorFetchCanceled(m_fetch->started ? m_fetch->remoteName : ""), code);
    if (m_canceled)
        throw EFtpError(FtpErrorKind::Canceled, errorCanceled(m_store && m_store->started ? storing : ""), code);
    if (m_fetch && (m_fetch->file->tooLong() || m_fetch->file->writeErrno() != 0 || code == CURLE_PARTIAL_FILE))
        m_fetch->file->checkComplete(m_fetch->remoteName, "ftp://" + host);

    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        throw EFtpError(FtpErrorKind::Resolve, errorResolve(host), code);
    case CURLE_COULDNT_CONNECT: {
        long osErrno = 0;
        curl_easy_getinfo(m_curl.get(), CURLINFO_OS_ERRNO, &osErrno);
        throw EFtpError(FtpErrorKind::Connect, errorConnect(host, m_port, connectCause(static_cast<int>(osErrno))),
                        code);
    }
    case CURLE_OPERATION_TIMEDOUT:
        // A time-out before login completed counts as a connect time-out; after login, it counts
        // as a stall.
        if (m_phase != Phase::Ready)
            throw EFtpError(FtpErrorKind::Timeout, errorConnectTimeout(host, m_port, m_connectSeconds), code);
        throw EFtpError(FtpErrorKind::Timeout, errorStalled(m_stallSeconds), code);
    case CURLE_LOGIN_DENIED:
        throw EFtpError(FtpErrorKind::Login, errorLogin(m_settings.user, reply), code);
    case CURLE_USE_SSL_FAILED:
        throw EFtpError(FtpErrorKind::Tls, errorTlsRefused(host), code);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        throw EFtpError(FtpErrorKind::Tls, errorTlsCertificate(host, curlDetail(code)), code);
    case CURLE_SSL_CONNECT_ERROR:
        throw EFtpError(FtpErrorKind::Tls, errorTlsHandshake(host, curlDetail(code)), code);
    case CURLE_WEIRD_SERVER_REPLY:
        // A strange reply before login means the server is not speaking FTP. After login, it falls
        // through to the checks by command.
        if (m_phase != Phase::Ready)
            throw EFtpError(FtpErrorKind::Protocol, errorNotFtp(host, m_port), code);
        break;
    default:
        break;
    }
    // After the checks by code, the command that ran picks the message: first a CWD, then a store,
    // then a fetch, then a listing.
    if (m_lastCommand == Command::Cwd)
        throw EFtpError(FtpErrorKind::Folder, errorFolder(m_settings.remoteFolder, reply), code);
    if (!storing.empty())
        throw EFtpError(FtpErrorKind::Store, errorStore(storing, reply), code);
    if (m_fetch)
        throw EFtpError(FtpErrorKind::Store, errorFetch(m_fetch->remoteName, reply), code);
    if (m_lastCommand == Command::List)
        throw EFtpError(FtpErrorKind::Folder, errorList(reply), code);
    throw EFtpError(FtpErrorKind::Protocol, errorOther(curl_easy_strerror(code), reply), code);
}

std::string FtpSession::curlDetail(CURLcode code) const
{
    // libcurl's error buffer text is preferred, with libcurl's text for the code as the fallback.
    // Both are scrubbed of the password.
    const std::string detail(m_curlError.data());
    return scrubbed(detail.empty() ? std::string(curl_easy_strerror(code)) : detail);
}

std::string FtpSession::scrubbed(std::string text) const
{
    return WithoutSecret(std::move(text), m_settings.password);
}

void FtpSession::status(const std::string& line)
{
    if (!m_closing)
        notify([&] { m_observer.onStatus(line); });
}

template <typename Call> void FtpSession::notify(Call&& call)
{
    // Once an observer call has thrown, later calls are skipped, so only the first exception is
    // kept and thrown again later.
    if (m_observerError)
        return;
    try {
        call();
    } catch (...) {
        m_observerError = std::current_exception();
    }
}

void FtpSession::takeLines(std::string& pending, const char* data, size_t size, bool outgoing)
{
    // The debug data may split a line across calls, so pending keeps the unfinished tail. Commands
    // and replies use separate buffers.
    pending.append(data, size);
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (outgoing)
            commandSent(line);
        else
            replyRead(line);
    }
}

void FtpSession::commandSent(const std::string& line)
{
    // argument clamps the offset, so a command no longer than its prefix gives an empty argument.
    const auto argument = [&](std::size_t prefixLength) { return line.substr(std::min(prefixLength, line.size())); };
    if (startsWith(line, "USER ")) {
        m_lastCommand = Command::User;
        status(statusLoggingIn(m_settings.user));
    } else if (startsWith(line, "PASS")) {
        // The PASS line sets no status, so the password is never shown.
        m_lastCommand = Command::Pass;
    } else if (startsWith(line, "CWD ")) {
        m_lastCommand = Command::Cwd;
        status(statusChangingFolder(argument(4)));
    } else if (startsWith(line, "EPSV") || startsWith(line, "PASV")) {
        m_lastCommand = Command::Passive;
    } else if (startsWith(line, "STOR ") && m_store) {
        m_lastCommand = Command::Stor;
        m_store->started = true;
        m_store->lastMove = std::chrono::steady_clock::now();
        status(statusStoring(m_store->remoteName));
        const std::uint64_t size = m_store->sizeBytes;
        notify([&] { m_observer.onWorkBegin(size); });
    } else if (startsWith(line, "RETR ") && m_fetch) {
        m_lastCommand = Command::Retr;
        m_fetch->started = true;
        m_fetch->lastMove = std::chrono::steady_clock::now();
        status(statusFetching(m_fetch->remoteName));
    } else if (startsWith(line, "MLSD") || startsWith(line, "LIST")) {
        m_lastCommand = Command::List;
        status(statusListing());
    } else if (startsWith(line, "SITE CHMOD 640 ")) {
        m_lastCommand = Command::Site;
        // 15 is the length of "SITE CHMOD 640 ", so m_siteName is the file name.
        m_siteName = argument(15);
        status(statusRestricting(m_siteName));
    } else {
        m_lastCommand = Command::Other;
    }
}

void FtpSession::replyRead(const std::string& line)
{
    const int code = finalReplyCode(line);
    // Continuation lines of a multi-line reply are ignored. Only final lines update m_lastReply,
    // which fail and listFolder read.
    if (code == 0)
        return;
    m_lastReply = line;
    // 220 counts as the greeting only while a connection is being made; a 220 at any other time is
    // ignored.
    if (code == 220 && m_phase == Phase::Connecting) {
        m_phase = Phase::Greeted;
        m_everConnected = true;
        status(statusConnected(m_settings.host, m_port));
    } else if (code == 230) {
        m_phase = Phase::Ready;
        status(statusLoggedIn());
    } else if (m_lastCommand == Command::Stor && (code == 226 || code == 250) && m_store) {
        status(statusStored(m_store->remoteName));
    } else if (m_lastCommand == Command::Retr && (code == 226 || code == 250) && m_fetch) {
        status(statusFetched(m_fetch->remoteName));
    } else if (m_lastCommand == Command::Site) {
        // Any 2xx reply means the permissions were changed. Other replies are reported, scrubbed,
        // as refused.
        status(code / 100 == 2 ? statusRestricted(m_siteName) : statusRestrictRefused(m_siteName, scrubbed(line)));
    }
}

int FtpSession::onDebug(CURL*, curl_infotype type, char* data, size_t size, void* self)
{
    auto& session = *static_cast<FtpSession*>(self);
    // Only header traffic is read: outgoing commands and incoming replies. Data and TLS records
    // are ignored.
    if (type == CURLINFO_HEADER_OUT)
        session.takeLines(session.m_pendingOut, data, size, true);
    else if (type == CURLINFO_HEADER_IN)
        session.takeLines(session.m_pendingIn, data, size, false);
    return 0;
}

int FtpSession::onSocketOptions(void* self, curl_socket_t, curlsocktype purpose)
{
    auto& session = *static_cast<FtpSession*>(self);
    // A passive data connection follows EPSV/PASV; any other new socket is
    // a control connection.
    if (purpose == CURLSOCKTYPE_IPCXN && session.m_lastCommand != Command::Passive) {
        session.m_phase = Phase::Connecting;
        session.m_lastCommand = Command::None;
        session.status(statusConnecting(session.m_settings.host, session.m_port));
    }
    return CURL_SOCKOPT_OK;
}

int FtpSession::onProgress(void* self, curl_off_t, curl_off_t downloadNow, curl_off_t, curl_off_t uploadNow)
{
    auto& session = *static_cast<FtpSession*>(self);
    // A nonzero return makes libcurl abort the running request.
    if (session.m_observerError)
        return 1;
    auto& store = session.m_store;
    if (store && store->started) {
        const auto now = std::chrono::steady_clock::now();
        // Only a count above the last reported one resets the stall clock. With stallSeconds at
        // 30, thirty seconds without a new byte set stalled and abort, and fail then reports a
        // time-out.
        if (uploadNow > 0 && static_cast<std::uint64_t>(uploadNow) > store->reportedBytes) {
            store->reportedBytes = static_cast<std::uint64_t>(uploadNow);
            store->lastMove = now;
            const std::uint64_t done = store->reportedBytes;
            session.notify([&] { session.m_observer.onWork(done); });
        } else if (now - store->lastMove >= std::chrono::seconds(session.m_stallSeconds)) {
            store->stalled = true;
            return 1;
        }
    }
    auto& fetch = session.m_fetch;
    if (fetch && fetch->started) {
        const auto now = std::chrono::steady_clock::now();
        if (downloadNow > 0 && static_cast<std::uint64_t>(downloadNow) > fetch->reportedBytes) {
            fetch->reportedBytes = static_cast<std::uint64_t>(downloadNow);
            fetch->lastMove = now;
            const std::uint64_t done = fetch->reportedBytes;
            session.notify([&] { session.m_observer.onWork(done); });
        } else if (now - fetch->lastMove >= std::chrono::seconds(session.m_stallSeconds)) {
            fetch->stalled = true;
            return 1;
        }
    }
    bool cancel = false;
    // Cancellation is polled on each progress call. An exception from cancelRequested is kept and
    // also aborts the request.
    session.notify([&] { cancel = session.m_observer.cancelRequested(); });
    if (cancel)
        session.m_canceled = true;
    return (cancel || session.m_observerError) ? 1 : 0;
}

size_t FtpSession::onRead(char* buffer, size_t size, size_t count, void* self)
{
    auto& session = *static_cast<FtpSession*>(self);
    // Returning 0 tells libcurl the upload data has ended.
    if (!session.m_store || !session.m_store->file)
        return 0;
    // A read error is recorded in readErrno, and fail reports it as a LocalFile error.
    return ReadForCurl(*session.m_store->file, buffer, size * count, session.m_store->readErrno);
}

size_t FtpSession::onWrite(char* data, size_t size, size_t count, void* self)
{
    auto& session = *static_cast<FtpSession*>(self);
    const std::size_t bytes = size * count;
    // When append fails, the short count makes libcurl end the download with a write error.
    if (session.m_fetch)
        return session.m_fetch->file->append(data, bytes) ? bytes : 0;
    if (session.m_listing) {
        // A listing is small; anything beyond 64 MiB is not one this code reads.
        if (session.m_received.size() + bytes > (std::size_t{64} << 20))
            return 0;
        session.m_received.append(data, bytes);
    }
    // Data that arrives outside a fetch or a listing is accepted and discarded.
    return bytes;
}

} // namespace transfer::detail
