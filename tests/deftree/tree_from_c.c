/* The public header used from C: a small tree built and handed back. */
#include <stdlib.h>
#include <string.h>

#include "deftree/deftree.h"

GroupDef_t* buildTreeFromC(TypeDef_t** sharedType);

/* The caller owns the returned tree and must release it. sharedType must point to writable
   storage, as it is not checked for null. */
GroupDef_t* buildTreeFromC(TypeDef_t** sharedType) {
  GroupDef_t* top = createGroupDef(NULL, "c-top");
  GroupDef_t* sub = createGroupDef(top, "c-sub");
  DatasetDef_t* data = createDatasetDef(sub, "c-data");
  TypeDef_t* type = createTypeDef();
  AttributeDef_t* attribute = createAttributeDef("c-attr");
  type->objno[0] = 7;
  type->objno[1] = 9;
  data->type = type;
  data->auxTextA = strdup("c text");
  attribute->type = type;
  addAttributeToDataset(data, attribute);
  /* The dataset and its attribute share the type, but this one list entry alone holds it. */
  addTypeToLocalGroup(top, type);
  addCompoundAttributeToType(type, createCompoundFromType(NULL, "c-member"));
  *sharedType = type;
  return top;
}
