package com.zelkor.conversations;

import java.util.List;

public class ConversationLimits {
    public final int mediaAttachmentsCountLimit;
    public final int mediaAttachmentSizeLimitInMb;
    public final int mediaAttachmentsTotalSizeLimitInMb;
    public final List<String> emailBodiesAllowedMimeTypes;
    public final List<String> emailHistoriesAllowedMimeTypes;

    public ConversationLimits(int mediaAttachmentsCountLimit, int mediaAttachmentSizeLimitInMb,
                              int mediaAttachmentsTotalSizeLimitInMb, List<String> emailBodiesAllowedMimeTypes,
                              List<String> emailHistoriesAllowedMimeTypes) {
        this.mediaAttachmentsCountLimit = mediaAttachmentsCountLimit;
        this.mediaAttachmentSizeLimitInMb = mediaAttachmentSizeLimitInMb;
        this.mediaAttachmentsTotalSizeLimitInMb = mediaAttachmentsTotalSizeLimitInMb;
        this.emailBodiesAllowedMimeTypes = emailBodiesAllowedMimeTypes;
        this.emailHistoriesAllowedMimeTypes = emailHistoriesAllowedMimeTypes;
    }
}
