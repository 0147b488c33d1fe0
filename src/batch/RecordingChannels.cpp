/*
 * Headerless audio gives its channel count from its stated form; any other recording's comes from
 * the header libsndfile reads.
 */
#include "batch/RecordingChannels.h"

#include <sndfile.h>

namespace tonalog {

int recordingChannels(const AudioChoice& choice) {
  if (choice.form.raw) return choice.form.raw->channels;
  SF_INFO info{};
  SNDFILE* file = sf_open(choice.name.c_str(), SFM_READ, &info);
  if (file == nullptr) return 0;
  sf_close(file);
  return info.channels;
}

}  // namespace tonalog
