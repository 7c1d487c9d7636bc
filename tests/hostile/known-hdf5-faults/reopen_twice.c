/* Opens a file twice in one process, each time naming the attributes of
 * every member of the root group and closing the file again: HDF5 alone,
 * no qvcore. Build with AddressSanitizer to see the second round read
 * memory the first close released:
 *
 *   cc -g -fsanitize=address reopen_twice.c $(pkg-config --cflags --libs hdf5)
 *   ./a.out attribute-messages-reopened-heap-use-after-free.h5
 */
#include <hdf5.h>
#include <stdio.h>

static herr_t nameAttributes(hid_t group, const char* name, const H5L_info_t* info, void* data) {
  H5O_info_t object;
  (void)info;
  (void)data;
  if (H5Oget_info_by_name2(group, name, &object, H5O_INFO_BASIC | H5O_INFO_NUM_ATTRS,
                           H5P_DEFAULT) < 0)
    return 0;
  for (hsize_t i = 0; i < object.num_attrs; ++i) {
    char attribute[256];
    H5Aget_name_by_idx(group, name, H5_INDEX_NAME, H5_ITER_NATIVE, i, attribute,
                       sizeof attribute, H5P_DEFAULT);
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  H5Eset_auto2(H5E_DEFAULT, NULL, NULL);
  for (int round = 1; round <= 2; ++round) {
    hid_t file = H5Fopen(argv[1], H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0) return 1;
    hsize_t index = 0;
    H5Literate(file, H5_INDEX_NAME, H5_ITER_INC, &index, nameAttributes, NULL);
    fprintf(stderr, "round %d: close gives %d\n", round, (int)H5Fclose(file));
  }
  return 0;
}
