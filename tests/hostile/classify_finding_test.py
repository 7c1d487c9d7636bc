"""Checks how the fuzz runs sort a finding: every recorded fault inside HDF5
stays HDF5's, while leaks are told apart by who allocated the memory."""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fuzz"))
import classify_finding  # noqa: E402

LEAK_HEADER = "==1==ERROR: LeakSanitizer: detected memory leaks\n\n"
ALLOC = "    #0 0x1 in __interceptor_malloc (/b/fuzz_read+0xe1)\n"


def leak(*frames):
    lines = [ALLOC] + ["    #%d 0x%x in %s\n" % (i + 1, i + 2, f) for i, f in enumerate(frames)]
    return LEAK_HEADER + "Direct leak of 32 byte(s) in 1 object(s) allocated from:\n" + "".join(lines) + "\n"


class Classify(unittest.TestCase):
    def test_recorded_hdf5_faults_stay_hdf5(self):
        folder = os.path.join(HERE, "known-hdf5-faults")
        stacks = [name for name in os.listdir(folder) if name.endswith(".stack")]
        self.assertTrue(stacks)
        for name in stacks:
            with open(os.path.join(folder, name)) as report:
                self.assertEqual(classify_finding.classify(report.read()), "hdf5", name)

    def test_leaks(self):
        cases = [
            ("sanitizer thread start-up",
             leak("pthread_getattr_np nptl/pthread_getattr_np.c:180:17",
                  "__sanitizer::GetThreadStackTopAndBottom(bool, unsigned long*) (/b/f+0x10)",
                  "__asan::AsanThread::ThreadStart(unsigned long long) (/b/f+0x20)",
                  "start_thread nptl/pthread_create.c:442:8"),
             "none"),
            ("our code",
             leak("fieldpair::readInfo(_IO_FILE*) /w/tools/fieldpair/info_reader.cpp:40:3",
                  "LLVMFuzzerTestOneInput /w/tests/fuzz/fuzz_info_file.cpp:36:8"),
             "ours"),
            ("inside HDF5",
             leak("H5FL_malloc (/lib/libhdf5_serial.so.103+0x1)",
                  "H5Fopen (/lib/libhdf5_serial.so.103+0x2)",
                  "qv::openFile(char const*) /w/lib/access/files.cpp:20:3"),
             "hdf5"),
            ("memory HDF5 hands the caller",
             leak("H5MM_xstrdup (/lib/libhdf5_serial.so.103+0x1)",
                  "H5Tget_member_name (/lib/libhdf5_serial.so.103+0x2)",
                  "qv::describeCompound(long) /w/lib/read/describe_compound.cpp:30:3"),
             "ours"),
            ("no fault", "Executed input in 1 ms\n", "none"),
        ]
        for label, report, verdict in cases:
            self.assertEqual(classify_finding.classify(report), verdict, label)


if __name__ == "__main__":
    unittest.main()
