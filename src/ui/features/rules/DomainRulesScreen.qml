import QtQuick
import Halyard

// The screen at "/domain-rules": the rules view bound to the protection holder.
DomainRulesView {
    id: screen

    routeName: "/domain-rules"
    readonly property ProtectionProvider protection: ProtectionProvider

    rules: protection.domainRules

    onAddRequested: (pattern, action) => screen.protection.requestAddDomainRule(pattern, action)
    onRemoveRequested: pattern => screen.protection.requestRemoveDomainRule(pattern)
}
