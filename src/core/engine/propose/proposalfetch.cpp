#include "engine/collect/testpage.h"
#include "engine/propose/propose.h"

namespace mossgrove {

namespace {

// The fetch's report (page source, messages) is not shown: the proposals say what
// they found.
class Discard : public LogSink
{
public:
    void line(Pane, const QString& text, LogColour colour) override
    {
        if (colour == LogColour::Red && m_error.isEmpty())
            m_error = text;
    }
    QString m_error;
};

} // namespace

std::optional<SamplePage> FetchProposalPage(EngineContext& ctx, const TRDataCj& rule, const QString& url,
                                            QString* error)
{
    Discard out;
    const std::optional<TestPage> page = FetchTestPage(ctx, rule, url, out);
    if (!page) {
        if (error) {
            *error = out.m_error;
            error->remove(QStringLiteral(">>"));
        }
        return std::nullopt;
    }
    return SamplePage{page->url, page->source};
}

} // namespace mossgrove
