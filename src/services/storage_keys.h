#pragma once

// Every key Halyard stores in the preference store. No other key is written.
namespace halyard::StorageKeys {

inline constexpr const char *dnsSettings = "dns_settings";                    // JSON map: DnsSettings
inline constexpr const char *domainRules = "domain_rules";                    // JSON list: domain rules
inline constexpr const char *blocklistCategories = "blocklist_categories";    // list of texts, read only
inline constexpr const char *blocklistVersions = "blocklist_versions";        // JSON map: id -> version
inline constexpr const char *blocklistCheckedAt = "blocklist_checked_at";     // text (date)
inline constexpr const char *blocklistValidators = "blocklist_validators";    // JSON map: id -> ETag etc.
inline constexpr const char *customList = "custom_list";                      // JSON map, read only
inline constexpr const char *profileCache = "profile_cache";                  // JSON map: profile id by network
inline constexpr const char *profileHistory = "profile_history";              // JSON list, newest first, <= 30
inline constexpr const char *activityLog = "activity_log";                    // JSON list of events
inline constexpr const char *persistActivity = "persist_activity";            // bool, false
inline constexpr const char *themeMode = "theme_mode";                        // text, "system"
inline constexpr const char *failureMode = "failure_mode";                    // text, "" = fail open
inline constexpr const char *autoStart = "auto_start";                        // bool, false
inline constexpr const char *autoProfile = "auto_profile";                    // bool, true
inline constexpr const char *detailedLog = "detailed_log";                    // bool, false
inline constexpr const char *acceptedTermsVersion = "accepted_terms_version"; // text, ""
inline constexpr const char *locale = "locale";                               // text, owned by the Localizer

} // namespace halyard::StorageKeys
