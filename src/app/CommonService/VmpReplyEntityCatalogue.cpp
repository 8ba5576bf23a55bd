/*
 * Gathers the class descriptions of the reply entities in one list. Taking a description's address
 * means calling that class's entityClass(), and these calls are what describe and register the
 * classes, so building the list is the real work and the list is its visible result. registerAll
 * builds it and drops the result, while allClasses hands it out for walking. Both share one
 * function-local static. Registration has to come before a class is looked up by name in
 * VMEntityRegistry or a stored entity is unarchived. The includes are needed because each class
 * named in the list must be fully declared here.
 */
#include "app/CommonService/VmpReplyEntityCatalogue.h"

#include "app/CommonService/VMChannelListEntity.h"
#include "app/CommonService/VMChannelListItemEntity.h"
#include "app/CommonService/VMEntityAggregateMediaDetails.h"
#include "app/CommonService/VMEntityAggregateMediaEpisode.h"
#include "app/CommonService/VMEntityMediaCommentResult.h"
#include "app/CommonService/VMEntityMediaComments.h"
#include "app/CommonService/VMEntityMediaCommons.h"
#include "app/CommonService/VMEntityMediaEpisodes.h"
#include "app/CommonService/VMEntityMediaPrePlays.h"
#include "app/CommonService/VMEntityMediaStills.h"
#include "app/CommonService/VMEntityMediaVideos.h"
#include "app/CommonService/VMEntityMessages.h"
#include "app/CommonService/VMHomePageBlockEntity.h"
#include "app/CommonService/VMHomePageEntity.h"
#include "app/CommonService/VMHomePageFocusEntity.h"
#include "app/CommonService/VMHomePageHotEntity.h"
#include "app/CommonService/VMLogUploadDistribute.h"
#include "app/CommonService/VMMediaAlbumDetailListEntity.h"
#include "app/CommonService/VMSeachResultMediaEntity.h"
#include "app/CommonService/VMSeachResultVideoEntity.h"
#include "app/CommonService/VMSearchData.h"
#include "app/CommonService/VMSearchHotItemEntity.h"
#include "app/CommonService/VMSearchTapsEntity.h"
#include "app/CommonService/VMTemplateMediaPageAllListEntity.h"
#include "app/CommonService/VMTemplateMediaPageRankListEntity.h"
#include "app/CommonService/VMTemplateMediaPageRecomendListEntity.h"
#include "app/CommonService/VMTemplateMediaPageSpecialListEntity.h"
#include "app/CommonService/VMTemplateVarietyListEntity.h"
#include "app/CommonService/VMTemplateVideoListEntity.h"
#include "app/CommonService/VMVideoAlbumDetailListEntity.h"
#include "app/CommonService/VmpAppVerifyMusicInfo.h"
#include "app/CommonService/VmpChannelBlockEntity.h"
#include "app/CommonService/VmpCommentMedia.h"
#include "app/CommonService/VmpEntityComments.h"
#include "app/CommonService/VmpEntityMediaAdvance.h"
#include "app/CommonService/VmpEntityMediaEpisodes.h"
#include "app/CommonService/VmpEntityMediaProfile.h"
#include "app/CommonService/VmpEntityMediaRelate.h"
#include "app/CommonService/VmpEntityMediaSiteList.h"
#include "app/CommonService/VmpEntityVideoBaseInfo.h"
#include "app/CommonService/VmpEntityVideoProfile.h"
#include "app/CommonService/VmpEntityVideoRelates.h"
#include "app/CommonService/VmpEntityVideoTopic.h"
#include "app/CommonService/VmpFilteEntity.h"
#include "app/CommonService/VmpFilteListEntity.h"
#include "app/CommonService/VmpFilterAggregateEntity.h"
#include "app/CommonService/VmpLiveListEntity.h"
#include "app/CommonService/VmpLivePlayInfoListEntity.h"
#include "app/CommonService/VmpLiveProgramEntity.h"
#include "app/CommonService/VmpLiveProgramListEntity.h"
#include "app/CommonService/VmpLiveWeekListEntity.h"
#include "app/CommonService/VmpLongVideoEpisodePlayInfo.h"
#include "app/CommonService/VmpMediaDownloadInfoListEntity.h"
#include "app/CommonService/VmpMediaEpisodeEntity.h"
#include "app/CommonService/VmpMediaItemEntity.h"
#include "app/CommonService/VmpMediaUpdateInfoEntity.h"
#include "app/CommonService/VmpMusicListEntity.h"
#include "app/CommonService/VmpPersonalEntity.h"
#include "app/CommonService/VmpPlatformsEntity.h"
#include "app/CommonService/VmpPlayClarityList.h"
#include "app/CommonService/VmpPlayableMediaProfile.h"
#include "app/CommonService/VmpSearchShowItem.h"
#include "app/CommonService/VmpSearchSuggestedWord.h"
#include "app/CommonService/VmpShortVideoPlayInfo.h"
#include "app/CommonService/VmpSubscribeEntity.h"
#include "app/CommonService/VmpSubscribeRequestEntity.h"
#include "app/CommonService/VmpTemplateVideoSubChannelListEntity.h"
#include "app/CommonService/VmpVideoSiteClassListDataEntity.h"
#include "app/CommonService/VmpVideoSiteListEntity.h"
#include "app/CommonService/VmpVideoSiteSubChannelListEntity.h"
#include "app/CommonService/VmpVideoSiteUpdateListEntity.h"
#include "app/CommonService/VmpVideoSiteVideoListEntity.h"
#include "app/CommonService/playlistEntity.h"
#include "app/Utility/VMLoginUtility.h"
#include "app/Utility/VMUpGradeEntity.h"
#include "app/Utility/VMUseLocateEntity.h"
#include "app/Utility/VmpAppVerifyInfo.h"
#include "app/Utility/VmpMarkConfig.h"

// Returns the same list on each call, by reference, so a caller may keep the reference while the
// program runs. The pointers own nothing: they point at descriptions that the classes keep
// themselves, as VmpPlayableMediaProfile does in its own local static. None of them can be null,
// since each is the address of what a reference names, and callers walk the list without checking.
// A description held in such a static is complete before the vector is, so at exit the vector is
// destroyed first and doesn't outlive what it points at.
const std::vector<const VMEntityClass*>& VmpReplyEntityCatalogue::allClasses() {
  // The braces evaluate the calls from top to bottom, so classes are described in the order
  // written. That order is no dependency: an entityClass() that needs its base calls the base's
  // entityClass() itself, and VmpChannelBlockListEntity stands before VmpChannelBlockEntity while
  // VmpPlayClarityInfo stands before VmpPlayClarityList. Name each class once; a second entry
  // compiles, but the catalogue test rejects it. A forgotten class compiles too, and a lookup by
  // its name then finds nothing unless other code happened to call its entityClass() earlier.
  static const std::vector<const VMEntityClass*> classes{
      &VmpMediaDownloadInfoEntity::entityClass(),
      &VmpMediaDownloadInfoListEntity::entityClass(),
      &VmpPlayClarityInfo::entityClass(),
      &VmpPlayClarityList::entityClass(),
      &VmpPlayableMediaProfile::entityClass(),
      &VmpEntityMediaProfile::entityClass(),
      &VmpEntityVideoBaseInfo::entityClass(),
      &VmpEntityRelateVideo::entityClass(),
      &VmpEntityMediaDefinition::entityClass(),
      &VmpEntityMediaPrevue::entityClass(),
      &VmpEntityMediaEpisodes::entityClass(),
      &VmpMediaUpdateInfoItemEntity::entityClass(),
      &VmpMediaUpdateInfoEntity::entityClass(),
      &VMEntityMediaCommon::entityClass(),
      &VMEntityMediaCommons::entityClass(),
      &VMEntityMediaComment::entityClass(),
      &VMEntityMediaComments::entityClass(),
      &VMEntityMediaCommentResult::entityClass(),
      &VMEntityMediaStill::entityClass(),
      &VMEntityMediaStills::entityClass(),
      &VMEntityMediaPrePlay::entityClass(),
      &VMEntityMediaPrePlays::entityClass(),
      &VmpCommentEntity::entityClass(),
      &VmpEntityComments::entityClass(),
      &VmpCommentMedia::entityClass(),
      &VmpRelateMedia::entityClass(),
      &VmpEntityMediaRelate::entityClass(),
      &VmpEntityMediaAdvance::entityClass(),
      &VmpSubscribeEntity::entityClass(),
      &VmpEntityMediaSiteList::entityClass(),
      &VMEntityAggregateMediaDetail::entityClass(),
      &VMEntityAggregateMediaSource::entityClass(),
      &VMEntityAggregateMediaDetails::entityClass(),
      &VMEntityAggregateMediaEpisodeItem::entityClass(),
      &VMEntityAggregateMediaEpisode::entityClass(),
      &VmpEntityVideoProfile::entityClass(),
      &VmpEntityVideoRelates::entityClass(),
      &VmpEntityVideoTopic::entityClass(),
      &VmpMediaItemEntity::entityClass(),
      &VMVideoAlbumDetailListEntity::entityClass(),
      &VMMediaAlbumDetailListEntity::entityClass(),
      &VMEntityMediaVideo::entityClass(),
      &VMEntityMediaVideos::entityClass(),
      &VMHomePageFocusEntity::entityClass(),
      &VmpHomePageChannelEntity::entityClass(),
      &VmpHomePageContentEntity::entityClass(),
      &VMHomePageBlockEntity::entityClass(),
      &VmpHomePageHotItemEntity::entityClass(),
      &VMHomePageHotEntity::entityClass(),
      &VMHomePageEntity::entityClass(),
      &VMChannelListItemEntity::entityClass(),
      &VMChannelListEntity::entityClass(),
      &VMTemplateMediaPageRankListEntity::entityClass(),
      &VMTemplateMediaPageRecomendListEntity::entityClass(),
      &VMTemplateMediaPageAllListEntity::entityClass(),
      &VMTemplateVarietyListEntity::entityClass(),
      &VMTemplateVideoListEntity::entityClass(),
      &VMTemplateMediaPageSpecialListEntity::entityClass(),
      &VmpChannelBlockListEntity::entityClass(),
      &VmpChannelBlockEntity::entityClass(),
      &VmpTemplateVideoSubChannelItemEntity::entityClass(),
      &VmpTemplateVideoSubChannelListEntity::entityClass(),
      &VmpLiveEntity::entityClass(),
      &VmpLiveFocusEntity::entityClass(),
      &VmpLiveListEntity::entityClass(),
      &VmpLiveWeekEntity::entityClass(),
      &VmpLiveWeekListEntity::entityClass(),
      &VmpLiveProgramEntity::entityClass(),
      &VmpLiveProgramListEntity::entityClass(),
      &VmpLivePlayInfoEntity::entityClass(),
      &VmpLivePlayInfoListEntity::entityClass(),
      &VMSearchResultMediaItemEntity::entityClass(),
      &VMSeachResultMediaEntity::entityClass(),
      &VMSeachResultVideoItemEntity::entityClass(),
      &VMSeachResultVideoEntity::entityClass(),
      &VMSearchTapsEntity::entityClass(),
      &VmpSearchSuggestedWord::entityClass(),
      &VMSearchData::entityClass(),
      &VMSearchHotItemEntity::entityClass(),
      &VmpSearchShowItem::entityClass(),
      &VmpSubscribeRequestEntity::entityClass(),
      &VmpVideoSiteListEntity::entityClass(),
      &VmpVideoSiteClassListEntity::entityClass(),
      &VmpVideoSiteClassListDataEntity::entityClass(),
      &VmpVideoSiteUpdateEntity::entityClass(),
      &VmpVideoSiteUpdateListEntity::entityClass(),
      &VmpVideoSiteVideoEntity::entityClass(),
      &VmpVideoSiteVideoListEntity::entityClass(),
      &VmpVideoSiteSubChannelEntity::entityClass(),
      &VmpVideoSiteSubChannelListEntity::entityClass(),
      &VmpVerifyMusicItem::entityClass(),
      &VmpAppVerifyInfo::entityClass(),
      &VmpAppVerifyMusicInfo::entityClass(),
      // Keys 40, 61, 77 and 130: replies read by the utility layer.
      &VmpLoginEntity::entityClass(),
      &VmpMarkConfig::entityClass(),
      &VMCheckUBLogUploadResult::entityClass(),
      &VMLogUploadResult::entityClass(),
      &VMUpGradeEntity::entityClass(),
      &VmpMusicItemEntity::entityClass(),
      &VmpMusicListEntity::entityClass(),
      &VMUseLocateEntity::entityClass(),
      &VmpPlatformItemEntity::entityClass(),
      &VmpPlatformsEntity::entityClass(),
      &VmpPersonalContentEntity::entityClass(),
      &VmpPersonalEntity::entityClass(),
      &VMMessageEntity::entityClass(),
      &VMEntityMessages::entityClass(),
      &VmpFilteItemEntity::entityClass(),
      &VmpFilteListEntity::entityClass(),
      &VmpFilteEntity::entityClass(),
      &VmpFilterAggregateEntity::entityClass(),
      &VmpMediaEpisodeEntity::entityClass(),
      &VMEntityMediaEpisode::entityClass(),
      &VMEntityMediaEpisodes::entityClass(),
      &VmpLongVideoEpisodePlayInfo::entityClass(),
      &VmpShortVideoPlayInfo::entityClass(),
      &playlistEntity::entityClass(),
  };
  // Reached only with the list complete. If an entry threw while the list was being built, the
  // static would stay uninitialized and the next call would start again at the first entry; a
  // description already kept in a static, like VmpPlayableMediaProfile's, would then be returned
  // as it stands, not built twice. The const return type keeps callers from adding entries here,
  // so new classes have to go into the braces above.
  return classes;
}

// Works only through the side effect of building the list, and the cast to void marks the dropped
// result as intended. The first call describes the classes; a later one, or one made after
// allClasses() has already run, merely passes the static's guard. The calls to entityClass() must
// therefore stay inside the list: a list of plain names in its place would still compile and still
// look complete, yet it would register nothing.
void VmpReplyEntityCatalogue::registerAll() { (void)allClasses(); }
