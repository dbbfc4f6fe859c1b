// SPDX-License-Identifier: MIT
#include "mactools/Catalog.h"

namespace mactools {

namespace {

// Holds the fixed tables of features and of the model sets they use, and works out which sets can
// go when some features are kept. A feature refers to a set by name, and these constants keep the
// names in both tables identical. setsToRemove() joins the two tables; modelSet() looks up one
// entry. The tables are built on first call and live until the program ends, so references and
// pointers into them stay valid.
const std::string kModelCatalog = "com.apple.modelcatalog";
const std::string kVisual = "com.apple.MobileAsset.UAF.FM.Visual";
const std::string kSpatial = "com.apple.MobileAsset.UAF.Photos.SpatialPhotosRelive";
const std::string kCleanUp = "com.apple.MobileAsset.UAF.Photos.MagicCleanup";
const std::string kCode = "com.apple.MobileAsset.UAF.FM.CodeLM";

}  // namespace

// Several features can share a model set, and some list none. The flag in a setting is the value
// that goes with switching the feature off, so it is true for the two keys worded as a disabling
// and false for the others.
const std::vector<Feature>& Catalog::features() {
    static const std::vector<Feature> list{
        {"siri", "Siri and Siri AI", {"allowAssistant"},
         {{"com.apple.assistant.support", "Assistant Enabled", false},
          {"com.apple.Siri", "StatusMenuVisible", false},
          {"com.apple.Siri", "VoiceTriggerUserEnabled", false}},
         {kModelCatalog}},
        {"chatgpt", "ChatGPT and other AI extensions",
         {"allowExternalIntelligenceIntegrations", "allowExternalIntelligenceIntegrationsSignIn"}, {}, {}},
        {"writing-tools", "Writing Tools", {"allowWritingTools"}, {}, {kModelCatalog}},
        {"genmoji", "Genmoji", {"allowGenmoji"}, {}, {kModelCatalog, kVisual}},
        {"image-playground", "Image Playground", {"allowImagePlayground"}, {}, {kModelCatalog, kVisual}},
        {"mail", "Mail summaries and smart replies", {"allowMailSummary", "allowMailSmartReplies"},
         {{"group.com.apple.mail", "DisableAutomaticMessageSummarization", true},
          {"group.com.apple.mail", "PersonalizedSmartReplies", false}},
         {kModelCatalog}},
        {"notification-summaries", "Notification summaries", {},
         {{"group.com.apple.usernoted", "summarize_previews", false}}, {kModelCatalog}},
        {"messages-summaries", "Messages summaries", {},
         {{"com.apple.MobileSMS", "messageSummarizationEnabled", false}}, {kModelCatalog}},
        {"safari-summaries", "Safari summaries", {"allowSafariSummary"}, {}, {kModelCatalog}},
        {"notes-summaries", "Notes transcription summaries", {"allowNotesTranscriptionSummary"}, {},
         {kModelCatalog}},
        {"inline-predictions", "Inline text predictions", {},
         {{".GlobalPreferences", "NSAutomaticInlinePredictionEnabled", false}}, {}},
        {"spatial-photos", "Spatial Photos", {},
         {{"com.apple.spatialphotosrelive", "LocallyDisabled", true}}, {kSpatial}},
        {"photos-clean-up", "Photos Clean Up", {}, {}, {kCleanUp}},
        {"xcode-completion", "Xcode predictive code completion", {}, {}, {kCode}},
    };
    return list;
}

// The order here is also the order of the result of setsToRemove(). In the first entry the second
// string differs from the name; in the others both are the same.
const std::vector<ModelSet>& Catalog::modelSets() {
    static const std::vector<ModelSet> list{
        {kModelCatalog, "com.apple.MobileAsset.UAF.FM.GenerativeModels",
         "Apple Intelligence foundation models"},
        {kVisual, kVisual, "Image and Genmoji models"},
        {kSpatial, kSpatial, "Spatial Photos models"},
        {kCleanUp, kCleanUp, "Photos Clean Up models"},
        {kCode, kCode, "Xcode code completion models"},
    };
    return list;
}

// The name must match exactly, including case. Returns null for an unknown name.
const ModelSet* Catalog::modelSet(std::string_view name) {
    for (const auto& set : modelSets()) {
        if (set.name == name) return &set;
    }
    return nullptr;
}

// A set is listed when at least one feature uses it and none of its users is kept. Keeping only
// "genmoji" holds on to kModelCatalog and kVisual, so the other three are returned. Keeping
// "chatgpt" alone holds on to nothing, as it lists no set, and all five are returned. Unknown ids
// have no effect.
std::vector<std::string> Catalog::setsToRemove(const std::set<std::string>& keeping) {
    std::vector<std::string> out;
    for (const auto& set : modelSets()) {
        bool used = false, kept = false;
        for (const auto& feature : features()) {
            for (const auto& name : feature.modelSets) {
                if (name == set.name) {
                    used = true;
                    kept = kept || keeping.count(feature.id) > 0;
                }
            }
        }
        // Without `used`, a set that no feature mentions would be offered for removal, since
        // nothing could ever mark it as kept.
        if (used && !kept) out.push_back(set.name);
    }
    return out;
}

}  // namespace mactools
