#include "providers/licences_provider.h"

namespace halyard {

LicencesProvider::LicencesProvider(const AssetReader &assets, QObject *parent) : QObject(parent)
{
    for (SoftwareLicence &licence : software_licences::read(assets))
        m_licences.push_back(std::move(licence));
}

} // namespace halyard
