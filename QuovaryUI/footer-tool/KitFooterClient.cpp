// SPDX-License-Identifier: MIT
// kit_footer_client: signs an address up or sends a feedback report through
// the footer's web client and prints what the footer would show.
//
//   kit_footer_client --api URL [--key K | --catalog ID] [--times N]
//                     subscribe EMAIL
//                   | feedback --title T --details D [--email E] [--screenshot F]
//   kit_footer_client ask-url ASSISTANT QUESTION
//   kit_footer_client referred URL REF
//
// Prints "sent" or "preview" per send, or the footer's sentence and the error.
// ask-url prints the assistant's page with the question (ASSISTANT: claude,
// chatgpt, perplexity or grok); referred prints URL with REF as its "ref".
// Exit status: 0 when every send was sent or a preview, 1 when one failed,
// 2 for a mistake on the command line.
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <cstdio>
#include <optional>

#include "diskcore/foundation/CommandLineCheck.h"
#include "quovaryui/footer/QVAskAI.h"
#include "quovaryui/footer/QVFooterClient.h"
#include "quovaryui/footer/QVFooterCopy.h"
#include "quovaryui/footer/QVNetworkTransport.h"
#include "quovaryui/footer/QVStudioFooter.h"

using namespace quovary;

namespace {

// Reads the command line into one set of options, then either prints a link at once or sends
// through the footer's client and waits for the answers. The parser returns a problem as text, and
// main turns that into the usage message and status 2. Link commands need no address to send to
// and finish without an event loop. Sends are started together and report through one callback,
// which counts them down and ends the event loop after the last.
struct Options {
    QUrl api;
    std::optional<QString> key;
    std::optional<QString> catalog;
    int times = 1;
    QString command;
    QString email;
    QVFeedbackDraft draft;
    QStringList operands;  // ask-url and referred
};

// Case does not matter, so "Claude" and "claude" find the same assistant; an unknown name gives
// nothing.
std::optional<QVAssistant> assistantNamed(const QString& name) {
    for (const QVAssistant assistant : kAllAssistants) {
        if (assistantName(assistant).compare(name, Qt::CaseInsensitive) == 0) {
            return assistant;
        }
    }
    return std::nullopt;
}

constexpr const char* kUsage =
    "usage: kit_footer_client --api URL [--key K | --catalog ID] [--times N] subscribe EMAIL | "
    "feedback --title T --details D [--email E] [--screenshot F] | ask-url ASSISTANT QUESTION | "
    "referred URL REF\n";

// Returns the status as well as printing, so main can return the result directly.
int usage(const QString& problem) {
    QTextStream(stderr) << "kit_footer_client: " << problem << "\n" << kUsage;
    return 2;
}

// The switch has no default, which lets a compiler warn when a kind is added. The transport kind
// leaves the switch for the last line, as it alone carries the error's own message.
QString describe(const QVFooterError& error) {
    switch (error.kind) {
        case QVFooterError::Kind::http:
            return QStringLiteral("http(%1)").arg(error.status);
        case QVFooterError::Kind::consentRequired:
            return QStringLiteral("consentRequired");
        case QVFooterError::Kind::invalidInput:
            return QStringLiteral("invalidInput");
        case QVFooterError::Kind::unreachable:
            return QStringLiteral("unreachable");
        case QVFooterError::Kind::transport:
            break;
    }
    return QStringLiteral("transport: ") + error.message;
}

// Returns the first problem found, or nothing when the line is good. After a problem `options` may
// be half filled and should not be used.
std::optional<QString> parse(const QStringList& args, Options& options) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Steps `i` onto the value it returns, so the loop does not read that value as an argument
        // again. At the end of the list it returns nothing and leaves `i` alone.
        auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size()) {
                return std::nullopt;
            }
            return args[++i];
        };
        std::optional<QString> v;
        if (arg == QLatin1String("ask-url") || arg == QLatin1String("referred")) {
            // Both operands must follow directly. For "ask-url claude why", i is 0 and the size 3,
            // so 0 + 2 is in range, the operands are 1 and 2, and the loop then ends. With the
            // question left out, 2 >= 2 gives the problem.
            if (i + 2 >= args.size())
                return arg + QStringLiteral(" needs two values");
            options.command = arg;
            options.operands = {args[i + 1], args[i + 2]};
            i += 2;
            continue;
        }
        // Only subscribe takes a value here. The fields of feedback are ordinary options, read by
        // later rounds of the loop and allowed before the command too.
        if (arg == QLatin1String("subscribe") || arg == QLatin1String("feedback")) {
            options.command = arg;
            if (arg == QLatin1String("subscribe")) {
                if (!(v = value()))
                    return QStringLiteral("subscribe needs EMAIL");
                options.email = *v;
            }
            continue;
        }
        // What is left takes exactly one value, so it is fetched once here for all the branches
        // below.
        if (!(v = value()))
            return arg + QStringLiteral(" needs a value");
        if (arg == QLatin1String("--api")) {
            options.api = QUrl(*v);
        } else if (arg == QLatin1String("--key")) {
            options.key = *v;
        } else if (arg == QLatin1String("--catalog")) {
            options.catalog = *v;
        } else if (arg == QLatin1String("--times")) {
            bool ok = false;
            options.times = v->toInt(&ok);
            // The lower bound matters beyond the message: the callback in main ends the program
            // when its count comes down to 0, so a run with no sends would wait for ever.
            if (!ok || options.times < 1 || options.times > 100)
                return QStringLiteral("--times must be a whole number from 1 to 100, not \"%1\"").arg(*v);
        } else if (arg == QLatin1String("--title")) {
            options.draft.title = *v;
        } else if (arg == QLatin1String("--details")) {
            options.draft.description = *v;
        } else if (arg == QLatin1String("--email")) {
            options.draft.email = *v;
        } else if (arg == QLatin1String("--screenshot")) {
            // A screenshot that cannot be read is refused, not sent empty.
            const std::optional<QByteArray> screenshot = readScreenshotFile(*v);
            if (!screenshot)
                return QStringLiteral("--screenshot must be a readable image file of at most %1 bytes, not \"%2\"")
                    .arg(kScreenshotLimit)
                    .arg(*v);
            options.draft.screenshot = *screenshot;
        } else {
            return QStringLiteral("unknown argument ") + arg;
        }
    }
    // These checks wait until the whole line is read, because options and the command may come in
    // either order.
    if (options.command.isEmpty())
        return QStringLiteral("no command");
    if (options.command == QLatin1String("ask-url")) {
        // main looks the assistant up again and uses the result unchecked, which relies on this
        // refusal.
        if (!assistantNamed(options.operands[0]))
            return QStringLiteral("unknown assistant ") + options.operands[0];
        return std::nullopt;
    }
    if (options.command == QLatin1String("referred")) {
        return std::nullopt;
    }
    // Also catches a missing --api, since an empty QUrl is not valid. An address without a scheme,
    // such as "localhost/api", counts as relative and is refused. The link commands have returned
    // before this point.
    if (!options.api.isValid() || options.api.isRelative())
        return QStringLiteral("--api must be an absolute URL, not \"%1\"").arg(options.api.toString());
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // Runs on the raw arguments before Qt sees them, and a status it returns ends the program. The
    // names listed are the options that parse takes values for, so a new option belongs in both
    // places.
    if (auto exit = diskcore::cli::screen(argc, argv, kUsage,
                                          "--api= --key= --catalog= --times= --title= --details= --email= "
                                          "--screenshot=")) {
        return *exit;
    }
    QCoreApplication app(argc, argv);
    Options options;
    QStringList args = app.arguments();
    // The first entry is the program's own name, which parse would take for an argument.
    args.removeFirst();
    if (const auto problem = parse(args, options)) {
        return usage(*problem);
    }
    if (options.command == QLatin1String("ask-url")) {
        QTextStream(stdout) << assistantURL(*assistantNamed(options.operands[0]),
                                            options.operands[1])
                                   .toString(QUrl::FullyEncoded)
                            << "\n";
        return 0;
    }
    if (options.command == QLatin1String("referred")) {
        // Strict mode makes Qt reject a malformed URL where its default mode would try to repair
        // it.
        const QVStudioLink link{QString(), QUrl(options.operands[0], QUrl::StrictMode)};
        QTextStream(stdout) << link.referred(options.operands[1]).toString(QUrl::FullyEncoded)
                            << "\n";
        return 0;
    }
    // Declared before the client, which is given its address, so that it is destroyed after the
    // client.
    QVNetworkTransport transport;
    QVFooterClient client(options.key, options.catalog, &transport,
                          QStringLiteral("kit_footer_client"), QStringLiteral("unknown"));
    client.setApi(options.api);
    int remaining = options.times;
    int status = 0;
    QTextStream out(stdout);
    // Called with the outcome of each send. It holds references to the locals above, which stay
    // alive because main does not return before the event loop ends.
    auto done = [&](QVFooterOutcome outcome) {
        if (outcome.isSent()) {
            out << "sent\n";
        } else if (outcome.isPreview()) {
            out << "preview\n";
        } else {
            out << QVFooterCopy::failure(outcome.error) << " (" << describe(outcome.error) << ")\n";
            // Never set back to 0, so one failure among several sends decides the exit status.
            // With --times 3 and a failure in the second, the count goes 2, 1, 0 and the program
            // exits with 1.
            status = 1;
        }
        // Flushed after each outcome so that a line shows when its answer comes, not when the
        // program ends.
        out.flush();
        if (--remaining == 0) {
            app.exit(status);
        }
    };
    // The loop does not wait for an answer before the next send, so several requests can be under
    // way together.
    for (int i = 0; i < options.times; ++i) {
        if (options.command == QLatin1String("subscribe")) {
            client.subscribe(options.email, QVCapture::newsletter, true, done);
        } else {
            client.sendFeedback(options.draft, QStringLiteral("cli"),
                                QStringLiteral("kit_footer_client"), true, done);
        }
    }
    // Returns the status that the callback passed to exit().
    return app.exec();
}
