#include "framework/RVUnknownSetters.h"

// Every setter instance the codec interface and the host objects reach.
#define KOM_INSTANTIATE_EXACT_SETTER(T) template RVResult CRVUnknown::SetValue<T>(const GUID&, T);
KOM_ENUM_PROPERTY_TYPES(KOM_INSTANTIATE_EXACT_SETTER)
KOM_INSTANTIATE_EXACT_SETTER(void*)

#define KOM_INSTANTIATE_NUMERIC_SETTER(T, NAME) template RVResult CRVUnknown::SetNumericValue<T>(const GUID&, T);
KOM_NUMERIC_PROPERTY_TYPES(KOM_INSTANTIATE_NUMERIC_SETTER)
